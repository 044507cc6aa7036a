// Instruction words as text: MOV_AX_BX, INC_CX, SPAWN.
#pragma once

#include <cstdint>
#include <string>

#include "engine/instruction_word.h"

namespace poolsim::genomes {

std::string MnemonicOfWord(uint16_t word);
// 65280 (high byte 255) when the text is no mnemonic.
uint16_t WordOfText(const std::string& text);
// WordOfText(MnemonicOfWord(word)) without the texts: two words have the same text exactly when
// their canonical words are equal, which is how genomes are compared.
// Inline: banking runs it on every word of a genome at every birth it is asked about.
constexpr uint16_t CanonicalWord(uint16_t word) {
  const int opcode = engine::OpcodeOf(word);
  const engine::OpcodeInfo& info = engine::opcodeTable[opcode];
  if (opcode == engine::UNNAMED41) return 0;
  // A register number r was written with field value r mod 4 (DX as 0).
  const int first = info.operands == 2 ? engine::FirstRegister(word) % 4 : 0;
  const int second = info.operands >= 1 ? engine::SecondRegister(word) % 4 : 0;
  return engine::MakeWord(opcode, first, second);
}

}  // namespace poolsim::genomes
