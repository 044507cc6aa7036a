// poollab test: does a genome breed true, alone or only beside a host?
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <ostream>
#include <string>

#include "tools/poollab/genome_source.h"

namespace poolsim::poollab {

// What the tested genome's line did in one lab run. Cycles are cycle counts as the gene bank
// records them: 0 while the first cycle runs.
struct BreedingRecord {
  int32_t cycles = 0;                     // cycles run
  bool divides = false;                   // some cell of the line made a daughter
  bool breedsTrue = false;                // some daughter has the genome's words
  std::optional<int32_t> firstDivision;   // cycle of the first daughter
  std::optional<int32_t> firstExactCopy;  // cycle of the first daughter with the genome's words
  // Instructions that a cell of the genome executes from its birth up to and including the SPAWN
  // of its first exact copy, taken from the first such cell to make one.
  std::optional<int64_t> gestation;
  int64_t exactCopies = 0;                     // daughters with the genome's words made in the run
  int32_t aliveExact = 0;                      // live cells with the genome's words at the end
  int32_t aliveLine = 0;                       // live cells of the genome's line at the end
  std::map<int32_t, int64_t> daughterLengths;  // length -> daughters of that length
};

struct BreedingVerdict {
  std::string verdict;  // "replicator", "parasite" or "sterile"
  BreedingRecord alone;
  std::optional<BreedingRecord> withHost;
};

// replicator: breeds true alone; parasite: breeds true only beside the host; sterile: neither.
BreedingVerdict TestGenome(const Genome& genome, const Genome* host, int32_t cycles);

void WriteVerdictText(const Genome& genome, const Genome* host, const BreedingVerdict& verdict, std::ostream& out);
void WriteVerdictJson(const Genome& genome, const Genome* host, const BreedingVerdict& verdict, std::ostream& out);

}  // namespace poolsim::poollab
