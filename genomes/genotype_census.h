// The live genotypes of a pool: its live cells grouped by genome, two genomes being the same
// genotype exactly when the gene bank would take them for one (same length, every word the same
// mnemonic text).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "engine/world.h"

namespace poolsim::genomes {

struct LiveGenotype {
  std::vector<uint16_t> genome;  // canonical words: equal exactly when the texts are
  int32_t count = 0;             // live cells with this genome
  uint16_t firstSlot = 0;        // the lowest slot holding one; genotypes are listed in this order
  // A live Named, unmutated cell's own genotype name, when it has one: the bank may hold it.
  std::string claimedName;
};

struct GenotypeCensus {
  std::vector<LiveGenotype> genotypes;  // by first slot
  int32_t liveCells = 0;
  // The most abundant genotype (the lowest first slot among equals); null when none is live.
  const LiveGenotype* Dominant() const;
};

// Every genome is read as the gene bank reads it (cell_genome.h), so a record whose start or length
// came from a damaged save is read like any other.
GenotypeCensus TakeGenotypeCensus(const engine::World& world);

// The order every table of live genotypes takes: most abundant first, equals by their lowest slot.
std::vector<const LiveGenotype*> MostAbundantFirst(const GenotypeCensus& census);

// "0023-1a2b3c4d": the length and a hash of the canonical words, for genotypes the bank does not
// hold; the same genome gives the same key in every run.
std::string GenomeKey(const LiveGenotype& genotype);

// What the gene bank holds of the live genotypes: whether a claimed name is the name of a bank file
// with that genome, and the file's parent. Files are never changed after they are written, so each
// name is read once; a name the bank does not hold (yet) is looked up again next time.
class BankLookup {
 public:
  struct Entry {
    std::string name;    // the bank name, or empty when the bank does not hold the genotype
    std::string parent;  // from the file's header
  };
  Entry Find(const std::string& geneBankName, const LiveGenotype& genotype);

 private:
  struct File {
    std::vector<uint16_t> genome;  // canonical words
    std::string parent;
  };
  std::map<std::string, File> files_;  // by path
};

// What a table calls a genotype: the bank's name for it when the bank holds it (banked, as Find
// answered), else its GenomeKey. A genotype has its bank name once one of its cells bears it.
std::string CensusName(const BankLookup::Entry& banked, const LiveGenotype& genotype);

}  // namespace poolsim::genomes
