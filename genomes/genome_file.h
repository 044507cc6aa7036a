// Genome text files: one mnemonic per line, anything after a blank is a remark, and so is a line
// that begins with ';'.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "engine/world.h"

namespace poolsim::genomes {

// Loads the file into the pool at address as a new live cell in slot, echoing every line to
// console. A file that cannot be read ends the program with an input/output error.
//
// A line that is no mnemonic is skipped. One that is no remark either (empty, or beginning with
// ';') was most likely meant as an instruction, and every word after it now stands one place
// early: each such line gets a warning naming the file, the line number and the text, up to
// warningLinesPerFile of them, and one more line counts the rest, so that a file that is no
// genome at all cannot flood the output.
constexpr int32_t warningLinesPerFile = 10;
void LoadGenome(engine::World& world, uint16_t slot, int16_t address, const std::string& fileName, uint8_t colour,
                std::ostream& console, std::ostream& warnings);
// The same with the warnings on standard error.
void LoadGenome(engine::World& world, uint16_t slot, int16_t address, const std::string& fileName, uint8_t colour,
                std::ostream& console);
// The same for words in hand: the cell that loading a file of these words would give.
void PlaceGenome(engine::World& world, uint16_t slot, int16_t address, const std::vector<uint16_t>& words,
                 uint8_t colour);

}  // namespace poolsim::genomes
