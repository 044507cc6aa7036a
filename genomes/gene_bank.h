// The gene bank: one file per genotype, BANK/G0020/G0020.AAA, holding a 128-byte GenotypeHeader
// and the genome's words. A genotype is named by its length (four digits) and a three-letter code
// counted per length from AAA (genotype_name.h).
#pragma once

#include <cstdint>
#include <string>

#include "common/clock.h"
#include "engine/world.h"
#include "genomes/bank_memory.h"
#include "genomes/genotype_header.h"
#include "genomes/genotype_name.h"

namespace poolsim::genomes {

// Names the live cell in slot after the banked genotype with its genome, or stores the genome as a
// new genotype under the next code of its length; nothing while banker is off or geneBankName is
// empty. A genotype file that cannot be written ends the program with an input/output error. With
// a memory, what it keeps is used in place of reading the directory and its files again.
void BankCell(engine::World& world, uint16_t slot, const common::Clock& clock, BankMemory* memory = nullptr);
// True when the file holds the cell's genome, compared by mnemonic text; then the cell takes the
// file's genotype name. A file shorter than its header and the genome never matches.
bool MatchGenotype(engine::World& world, uint16_t slot, const std::string& path);
// Stores the cell's genome as a new genotype file and names the cell after it.
void WriteGenotype(engine::World& world, uint16_t slot, const std::string& path, const common::Clock& clock);
// Reads count words of the file's genome into words, the caller's room for at least count words.
// False, with words unchanged, when the file is missing or too short, or count is not 0..4096.
bool ReadGenomeWords(const std::string& path, int32_t count, uint16_t* words);
// The file's header; name is empty when the file is missing or shorter than a header.
GenotypeHeader ReadGenotypeHeader(const std::string& path);

// Makes division bank through BankCell. The clock stamps the headers and must outlive the world's
// use of the hook; null reads the real clock.
void InstallBankHook(engine::World& world, const common::Clock* clock);
// The same with a memory, which must outlive the world's use of the hook; its clock stamps.
void InstallBankHook(engine::World& world, BankMemory& memory);

}  // namespace poolsim::genomes
