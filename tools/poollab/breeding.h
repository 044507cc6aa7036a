// poollab test: does a genome breed true, alone or only beside a host?
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <ostream>
#include <string>

#include "engine/world.h"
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
  int64_t lineInstructions = 0;                // instructions executed by the cells of the line
  // In a saved pool: the copies injected, and the live cells of the residents' lines at the end.
  int32_t planted = 0;
  int32_t aliveResidents = 0;

  // The replication rate: exact copies per 1000 instructions of the line, and per cycle.
  double CopiesPerThousandInstructions() const;
  double CopiesPerCycle() const;
  // The line's part of the live cells at the end, 0 when none lives.
  double LineShare() const;
};

// How a genome is tested beyond the fresh start alone and beside the host.
struct TestSetup {
  // A saved cell (BASE@SLOT) starts as it was saved instead of fresh.
  bool asSaved = false;
  // Also injected copies times into a copy of this saved run (poolBase names it), among its residents.
  const engine::World* pool = nullptr;
  std::string poolBase;
  int32_t copies = 1;
};

struct BreedingVerdict {
  std::string verdict;  // "replicator", "parasite" or "sterile"
  // The set-up that gave it: "alone", "as saved", "beside the host" or "in BASE"; for a sterile
  // genome the set-up of its alone run.
  std::string setup;
  bool asSaved = false;
  std::string poolBase;  // the saved run of inPool
  BreedingRecord alone;
  std::optional<BreedingRecord> withHost;
  std::optional<BreedingRecord> inPool;
};

// replicator: breeds true alone (or, failing that, in the saved pool); parasite: breeds true only
// beside the host; sterile: none of them. asSaved needs a genome of a saved cell.
BreedingVerdict TestGenome(const Genome& genome, const Genome* host, int32_t cycles, const TestSetup& setup = {});

void WriteVerdictText(const Genome& genome, const Genome* host, const BreedingVerdict& verdict, std::ostream& out);
void WriteVerdictJson(const Genome& genome, const Genome* host, const BreedingVerdict& verdict, std::ostream& out);

}  // namespace poolsim::poollab
