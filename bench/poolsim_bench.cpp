// Throughput of the simulation in named scenarios, in one process:
//   default  the shipped ancestors, default settings, a fixed seed, measured once the pool is full
//   crowded  the small ancestor alone with reaperThreshold 31000, so the slots are nearly all used
//   banker   default with the gene bank on (in a scratch directory)
//   empty    one idle cell: the fixed cost of a cycle over the 2048 slots
// Run it from anywhere: the ancestors are read from the source tree's data/ folder.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>

#include "app/run_control.h"
#include "engine/cycle.h"
#include "engine/instruction_word.h"
#include "engine/startup.h"
#include "engine/world.h"
#include "genomes/gene_bank.h"
#include "genomes/genome_file.h"

namespace {

using namespace poolsim;
using Clock = std::chrono::steady_clock;

const std::filesystem::path dataDir = POOLSIM_DATA_DIR;

struct Scenario {
  const char* name;
  const char* description;
  bool cell1;
  bool cell2;
  std::function<void(engine::World&)> adjust;
  int32_t warmupCycles;
  int32_t measuredCycles;
};

struct StopAt {
  int32_t cycle;
};

void StopWhenReached(void* context, engine::World& world) {
  if (world.counters.cycleCount >= static_cast<StopAt*>(context)->cycle) world.counters.stopRequested = true;
}

void RunUntil(engine::World& world, int32_t cycle) {
  StopAt stop{cycle};
  world.hooks.runContext = &stop;
  world.hooks.cycleEnded = StopWhenReached;
  engine::RunCycles(world);
}

std::unique_ptr<engine::World> MakeWorld(const Scenario& scenario) {
  auto world = std::make_unique<engine::World>();
  world->randomState = 12345;
  std::ostringstream quiet;
  world->counters.highestSlot = 0;
  if (scenario.cell1) {
    genomes::LoadGenome(*world, 1, 0, (dataDir / "Cell.1").string(), 1, quiet);
    world->counters.highestSlot += 1;
  }
  if (scenario.cell2) {
    genomes::LoadGenome(*world, 2, static_cast<int16_t>(world->cells[1].length + 1), (dataDir / "Cell.2").string(), 4,
                        quiet);
    world->counters.highestSlot += 1;
  }
  engine::SetDefaults(*world, 0);
  if (scenario.adjust) scenario.adjust(*world);
  return world;
}

void Measure(const Scenario& scenario) {
  auto world = MakeWorld(scenario);
  RunUntil(*world, scenario.warmupCycles);
  const int64_t instructionsBefore = app::FullInstructionCount(*world);
  const Clock::time_point started = Clock::now();
  RunUntil(*world, scenario.warmupCycles + scenario.measuredCycles);
  const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
  const double instructions = static_cast<double>(app::FullInstructionCount(*world) - instructionsBefore);
  std::printf("%-8s %10.1f M instr/s %12.0f cycles/s   population %4d  memSpace %5d   (%s)\n", scenario.name,
              instructions / seconds / 1e6, scenario.measuredCycles / seconds, world->counters.population,
              world->counters.memSpace, scenario.description);
  std::fflush(stdout);
}

}  // namespace

int main() {
  const std::filesystem::path bankDir = std::filesystem::temp_directory_path() / ("poolsim-bench-" + std::to_string(getpid()));
  std::filesystem::create_directories(bankDir);
  const Scenario scenarios[] = {
      {"default", "shipped ancestors, default settings", true, true, nullptr, 20000, 20000},
      {"crowded", "Cell.1 alone, reaperThreshold 31000", true, false,
       [](engine::World& world) { world.settings.reaperThreshold = 31000; }, 20000, 20000},
      {"banker", "default with the gene bank on", true, true,
       [&bankDir](engine::World& world) {
         world.settings.banker = true;
         world.settings.geneBankName = (bankDir / "BANK").string();
         genomes::InstallBankHook(world, nullptr);
       },
       20000, 20000},
      {"empty", "one idle cell (JMP to itself): the fixed cost of a cycle", false, false,
       [](engine::World& world) {
         engine::Cell& idle = world.cells[1];
         idle.alive = 1;
         idle.length = 1;
         idle.color = 1;
         world.pool[0] = static_cast<int16_t>(engine::JMP << engine::opcodeShift);  // JMP_DX, DX = 0
         world.counters.memSpace = 1;
       },
       0, 200000},
  };
  std::printf("scenario   instructions/s        cycles/s\n");
  for (const Scenario& scenario : scenarios) Measure(scenario);
  std::filesystem::remove_all(bankDir);
  return 0;
}
