// Genome text files: one mnemonic per line, anything after a blank is a remark.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "engine/world.h"

namespace poolsim::genomes {

// Loads the file into the pool at address as a new live cell in slot, echoing every line to
// console. A file that cannot be read ends the program with an input/output error.
void LoadGenome(engine::World& world, uint16_t slot, int16_t address, const std::string& fileName,
                uint8_t colour, std::ostream& console);
// The same for words in hand: the cell that loading a file of these words would give.
void PlaceGenome(engine::World& world, uint16_t slot, int16_t address, const std::vector<uint16_t>& words,
                 uint8_t colour);

}  // namespace poolsim::genomes
