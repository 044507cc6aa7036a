// Instruction words as text: MOV_AX_BX, INC_CX, SPAWN.
#pragma once

#include <cstdint>
#include <string>

namespace poolsim::genomes {

std::string MnemonicOfWord(uint16_t word);
// 65280 (high byte 255) when the text is no mnemonic.
uint16_t WordOfText(const std::string& text);

}  // namespace poolsim::genomes
