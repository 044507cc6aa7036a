// The genomes, saved runs and gene banks the lab reads. A genome comes from a genome text file
// (one mnemonic a line, as Cell.1), from a genotype file of a gene bank (BANK/G0023/G0023.AAA: a
// 128-byte header and the words) or from a live cell of a saved run (BASE@SLOT). Every reader
// checks the whole input before it answers, so that a bad file gives one line naming it and the
// fault and nothing else is done.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/world.h"
#include "genomes/genotype_header.h"

namespace poolsim::poollab {

// What went wrong with an input: one line that names it, and the exit code (1 for a file that is
// missing or bad, 2 for an argument that is no input at all).
struct LabFailure {
  std::string message;
  int exitCode = 1;
};

enum class SourceKind { genomeText, genotypeFile, savedCell };

struct Genome {
  std::string argument;  // as given, for titles and messages
  SourceKind kind = SourceKind::genomeText;
  std::vector<uint16_t> words;          // as they stand in the file or the pool
  std::string name;                     // the genotype name, the saved cell's name, or the length and "---"
  genomes::GenotypeHeader header;       // of a genotype file
  engine::Cell cell;                    // of a saved cell: its record
  uint16_t slot = 0;                    // of a saved cell
  std::vector<uint16_t> daughterWords;  // of a saved cell: its daughter area as saved, copied so far
};

struct GenomeRead {
  std::optional<Genome> genome;
  LabFailure failure;  // when there is no genome
  // Lines to show beside a genome read all the same: the lines of a genome text that the loader
  // skipped as no mnemonic.
  std::vector<std::string> warnings;
};

// Any of the three forms. An existing file of that name wins over the BASE@SLOT reading.
GenomeRead ReadGenome(const std::string& argument);

// A saved run (BASE.sv1, .sv2, .sv3) loaded into a world of its own, as poolsim loads one.
struct SavedRun {
  std::unique_ptr<engine::World> world;
  LabFailure failure;  // when world is null
};
SavedRun ReadSavedRun(const std::string& base);
// The live cell in slot of a saved run BASE loaded into world, as BASE@SLOT reads it.
Genome SavedCellGenome(const engine::World& world, const std::string& base, uint16_t slot);

struct BankedGenotype {
  std::string name;  // from the file name: the length digits and the extension, 0023AAB
  std::string path;
  genomes::GenotypeHeader header;
  std::vector<uint16_t> words;
};
struct BankRead {
  std::vector<BankedGenotype> genotypes;  // in the order of the directory and file names
  std::optional<LabFailure> failure;
};
// Every genotype file of every length directory (G and four digits) of the bank: the files named as
// banking names them, the directory's name, a dot and three capital letters (G0023/G0023.AAB).
BankRead ReadBank(const std::string& directory);

// Two genomes are the same when every word reads as the same mnemonic, as the gene bank compares.
bool SameGenome(const std::vector<uint16_t>& a, const std::vector<uint16_t>& b);

}  // namespace poolsim::poollab
