// An ancestor pair loaded as start-up loads it, and runs that stop at a given cycle, for the tests
// that run the engine on the real genomes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <sstream>
#include <string>

#include "ancestor_pairs.h"
#include "engine/cycle.h"
#include "engine/world.h"
#include "genomes/genome_file.h"

namespace poolsim::genomes_test {

// The pair's Cell.1 in slot 1 at address 0 and its Cell.2 in slot 2 one word after it; either may
// be left out. dataDir is testing::oneEndedPair or testing::shippedPair.
inline void LoadAncestorPair(engine::World& world, const std::filesystem::path& dataDir, bool cell1 = true,
                             bool cell2 = true) {
  std::ostringstream echo;
  if (cell1) genomes::LoadGenome(world, 1, 0, (dataDir / "Cell.1").string(), 1, echo);
  if (cell2) {
    genomes::LoadGenome(world, 2, static_cast<int16_t>(world.cells[1].length + 1), (dataDir / "Cell.2").string(), 4,
                        echo);
  }
}

// Runs whole cycles until the cycle count reaches cycle. Installs nothing that allocates, so
// that a test may count the run's allocations around it.
inline void RunUntilCycle(engine::World& world, int32_t cycle) {
  world.hooks.runContext = &cycle;
  world.hooks.cycleEnded = [](void* context, engine::World& w) {
    if (w.counters.cycleCount >= *static_cast<const int32_t*>(context)) w.counters.stopRequested = true;
  };
  engine::RunCycles(world);
  world.hooks.runContext = nullptr;
  world.hooks.cycleEnded = nullptr;
}

// The same, handing the world to eachCycle after every whole cycle (for traces of a run).
template <typename EachCycle>
void RunUntilCycle(engine::World& world, int32_t cycle, EachCycle&& eachCycle) {
  struct Context {
    int32_t cycle;
    EachCycle& eachCycle;
  } run{cycle, eachCycle};
  world.hooks.runContext = &run;
  world.hooks.cycleEnded = [](void* context, engine::World& w) {
    Context& given = *static_cast<Context*>(context);
    given.eachCycle(static_cast<const engine::World&>(w));
    if (w.counters.cycleCount >= given.cycle) w.counters.stopRequested = true;
  };
  engine::RunCycles(world);
  world.hooks.runContext = nullptr;
  world.hooks.cycleEnded = nullptr;
}

}  // namespace poolsim::genomes_test
