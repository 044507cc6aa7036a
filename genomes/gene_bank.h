// The gene bank: one file per genotype, BANK/G0020/G0020.AAA, holding a 128-byte GenotypeHeader
// and the genome's words. A genotype is named by its length (four digits) and a three-letter code
// counted per length from AAA.
#pragma once

#include <cstdint>
#include <string>

#include "common/clock.h"
#include "engine/world.h"
#include "genomes/genotype_header.h"

namespace poolsim::genomes {

// The code of the text's first three characters (trimmed, upper-cased), A = 0 ... Z = 25, in
// signed 16-bit arithmetic; other characters give other, possibly negative, numbers.
int16_t GenotypeCode(const std::string& text);
// The three capital letters of a code 0..17575.
std::string GenotypeLetters(int16_t code);

// Names the live cell in slot after the banked genotype with its genome, or stores the genome as a
// new genotype under the next code of its length; nothing while banker is off or geneBankName is
// empty. A genotype file that cannot be written ends the program with an input/output error.
void BankCell(engine::World& world, uint16_t slot, const common::Clock& clock);
// True when the file holds the cell's genome, compared by mnemonic text; then the cell takes the
// file's genotype name. A file shorter than its header and the genome never matches.
bool MatchGenotype(engine::World& world, uint16_t slot, const std::string& path);
// Stores the cell's genome as a new genotype file and names the cell after it.
void WriteGenotype(engine::World& world, uint16_t slot, const std::string& path, const common::Clock& clock);
// Reads count words of the file's genome into genomeBuffer from index 0. False, with genomeBuffer
// unchanged, when the file is missing or too short, or count is not 0..4096.
bool ReadGenotypeGenome(engine::World& world, const std::string& path, int32_t count);
// The file's header; name is empty when the file is missing or shorter than a header.
GenotypeHeader ReadGenotypeHeader(const std::string& path);

// Makes division bank through BankCell. The clock stamps the headers and must outlive the world's
// use of the hook; null reads the real clock.
void InstallBankHook(engine::World& world, const common::Clock* clock);

}  // namespace poolsim::genomes
