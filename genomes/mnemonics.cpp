// Instruction words as text, and text back to words.
//
// A word's text is its opcode's mnemonic followed by one "_XX" suffix per named register: both
// fields for two-operand instructions, the second field only for one-operand instructions. Many
// words share one text (fields the instruction ignores, the two ignored bits of each field,
// opcodes 0 and 41, high bytes 42 and up); WordOfText returns the first of them in the order
// opcode byte 0..42, then first field 0..3, then second field 0..3, which is the word with unused
// fields zero and DX written as field value 0.
#include "genomes/mnemonics.h"

#include <algorithm>
#include <string_view>

#include "engine/instruction_word.h"

namespace poolsim::genomes {
namespace {

using engine::opcodeTable;

constexpr std::string_view registerSuffix[5] = {"", "_AX", "_BX", "_CX", "_DX"};
constexpr size_t suffixLength = 3;

constexpr size_t LongestMnemonic() {
  size_t longest = 0;
  for (const engine::OpcodeInfo& info : opcodeTable)
    longest = std::max(longest, info.mnemonic.size() + suffixLength * info.operands);
  return longest;
}
// No longer text can be a mnemonic, which bounds the upper-casing buffer.
constexpr size_t longestMnemonic = LongestMnemonic();
static_assert(longestMnemonic == 11, "ADDRF_AX_BX and its kind");

constexpr uint16_t noMnemonic = 0xFF00;

// The field value that the first match in the search order uses for a register suffix.
int FieldOfSuffix(std::string_view suffix) {
  if (suffix == "_AX") return 1;
  if (suffix == "_BX") return 2;
  if (suffix == "_CX") return 3;
  if (suffix == "_DX") return 0;
  return -1;
}

}  // namespace

std::string MnemonicOfWord(uint16_t word) {
  const engine::OpcodeInfo& info = opcodeTable[engine::OpcodeOf(word)];
  std::string text(info.mnemonic);
  if (info.operands == 2) text += registerSuffix[engine::FirstRegister(word)];
  if (info.operands >= 1) text += registerSuffix[engine::SecondRegister(word)];
  return text;
}

// Parses the text against each opcode's form in opcode order instead of rendering the 688 words of
// the search order: a text names its opcode and fields directly, and the only text two opcodes
// share (NOP of opcodes 0 and 41) goes to the lower one either way.
uint16_t WordOfText(const std::string& text) {
  if (text.size() > longestMnemonic) return noMnemonic;
  char upper[longestMnemonic];
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    upper[i] = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  }
  const std::string_view wanted(upper, text.size());

  for (int opcode = 0; opcode < engine::opcodeCount; ++opcode) {
    const engine::OpcodeInfo& info = opcodeTable[opcode];
    if (!wanted.starts_with(info.mnemonic)) continue;
    const std::string_view rest = wanted.substr(info.mnemonic.size());
    if (rest.size() != suffixLength * info.operands) continue;
    int first = 0;
    int second = 0;
    if (info.operands == 2) {
      first = FieldOfSuffix(rest.substr(0, suffixLength));
      second = FieldOfSuffix(rest.substr(suffixLength));
    } else if (info.operands == 1) {
      second = FieldOfSuffix(rest);
    }
    if (first < 0 || second < 0) continue;
    return engine::MakeWord(opcode, first, second);
  }
  return noMnemonic;
}

}  // namespace poolsim::genomes
