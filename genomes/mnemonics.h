// Instruction words as text: MOV_AX_BX, INC_CX, SPAWN.
#pragma once

#include <cstdint>
#include <string>

namespace poolsim::genomes {

std::string MnemonicOfWord(uint16_t word);
// 65280 (high byte 255) when the text is no mnemonic.
uint16_t WordOfText(const std::string& text);
// WordOfText(MnemonicOfWord(word)) without the texts: two words have the same text exactly when
// their canonical words are equal, which is how genomes are compared.
uint16_t CanonicalWord(uint16_t word);

}  // namespace poolsim::genomes
