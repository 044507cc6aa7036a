#include "genomes/mnemonics.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>

namespace poolsim::genomes {
namespace {

// The search exactly as the text form is defined: the first word, in the order opcode byte
// 0..42, first field 0..3, second field 0..3, whose text is the capitalised text.
uint16_t LiteralWordOfText(const std::string& text) {
  std::string upper = text;
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  for (int i = 0; i <= 42; ++i)
    for (int j = 0; j <= 3; ++j)
      for (int k = 0; k <= 3; ++k) {
        const auto w = static_cast<uint16_t>(i * 256 + j * 16 + k);
        if (MnemonicOfWord(w) == upper) return w;
      }
  return 0xFF00;
}

TEST(Mnemonics, KnownWordsAndTexts) {
  struct Case {
    const char* text;
    uint16_t word;
  };
  const Case toWord[] = {
      {"mov_ax_bx", 0x0112},    {"INC_AX", 0x0301},     {"MOV_DX_DX", 0x0100}, {"NOP", 0x0000},
      {"Mov@_cX_Dx", 0x0230},   {"TEMP_BX_CX", 0x2823}, {"SPAWN", 0x0D00},     {"ret", 0x1700},
      {"no such word", 0xFF00}, {"INC", 0xFF00},        {"NOP_AX", 0xFF00},    {"MOV_AX", 0xFF00},
      {"MOV_AX_BX_CX", 0xFF00}, {"MOV_AX_EX", 0xFF00},  {"", 0xFF00},          {"MOV_AX_BX ", 0xFF00},
      {"JMPF_AX", 0x0F01},      {"JMP_F_AX", 0xFF00},
  };
  for (const Case& c : toWord) EXPECT_EQ(WordOfText(c.text), c.word) << c.text;

  const Case toText[] = {
      {"NOP", 0x2900},        // opcode 41 has no row
      {"NOP", 0x2A00},        // high byte 42 is opcode 0
      {"INC_DX", 0xFF00},     // 255 mod 42 = 3; the no-mnemonic value decodes as INC_DX
      {"MOV_AX_AX", 0x0155},  // field values 5 and 5 select AX
      {"MOV_AX_BX", 0x0112}, {"INC_CX", 0x03F3}, {"SPAWN", 0x0DFF}, {"TEMP_DX_BX", 0x2802},
  };
  for (const Case& c : toText) EXPECT_EQ(MnemonicOfWord(c.word), c.text) << std::hex << c.word;
}

// The fast lookup must give exactly the first match of the literal search for every text that
// any word renders (in both cases) and for near misses around them.
TEST(Mnemonics, WordOfTextIsTheFirstMatchOfTheSearch) {
  std::set<std::string> texts;
  for (uint32_t w = 0; w <= 0xFFFF; ++w) texts.insert(MnemonicOfWord(static_cast<uint16_t>(w)));
  EXPECT_EQ(texts.size(), 18u * 16u + 16u * 4u + 7u) << "two-operand, one-operand and bare texts";

  for (const std::string& text : texts) {
    std::string lower = text;
    for (char& c : lower)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    for (const std::string& probe : {text, lower, text + "_AX", text.substr(0, text.size() - 1), " " + text})
      ASSERT_EQ(WordOfText(probe), LiteralWordOfText(probe)) << probe;
  }
}

TEST(Mnemonics, CanonicalWordGroupsWordsByTheirText) {
  for (uint32_t w = 0; w <= 0xFFFF; ++w) {
    const auto word = static_cast<uint16_t>(w);
    ASSERT_EQ(CanonicalWord(word), WordOfText(MnemonicOfWord(word))) << std::hex << w;
  }
}

}  // namespace
}  // namespace poolsim::genomes
