// The trace against the engine run as poolsim runs it: the one-ended Cell.1 loaded from its file by
// poolsim's loader and stepped a cycle at a time, each cycle's records compared with the trace's
// lines of that cycle. Each cell executes one instruction per cycle, so a record after its cycle
// holds the state after that instruction.
#include "tools/poollab/trace.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "engine/cycle.h"
#include "engine/pool.h"
#include "engine/startup.h"
#include "genomes/genotype_name.h"
#include "lab_inputs.h"
#include "tools/poollab/lab_world.h"
#include "tests/genomes/ancestor_runs.h"

namespace poolsim::poollab {
namespace {

using poollab_test::MustRead;
using poollab_test::SourcePath;

TEST(TraceTest, FirstTwoHundredInstructionsOfTheAncestorAreTheEngineRegisterForRegister) {
  std::vector<TraceStep> steps;
  TraceGenome(MustRead(SourcePath("data/ancestors/one-ended-pair/Cell.1")), nullptr, 200,
              [&](const TraceStep& s) { steps.push_back(s); });
  ASSERT_EQ(steps.size(), 200u);

  // One run, as poolsim makes it (a run that starts anew sorts its cells at once), with the
  // records and the pool kept after every cycle.
  auto world = std::make_unique<engine::World>();
  world->randomState = 987654321;  // any seed: without errors nothing is left to chance
  genomes_test::LoadAncestorPair(*world, testing::oneEndedPair, true, false);
  engine::SetDefaults(*world, 0);
  world->conditions.noExecutionErrors = true;
  world->conditions.noCosmicRays = true;
  struct Snapshot {
    std::vector<engine::Cell> cells;
    std::vector<int16_t> pool;
  };
  std::vector<Snapshot> after{{{world->cells.begin(), world->cells.end()}, {world->pool.begin(), world->pool.end()}}};
  world->hooks.runContext = &after;
  world->hooks.cycleEnded = [](void* context, engine::World& w) {
    static_cast<std::vector<Snapshot>*>(context)->push_back(
        {{w.cells.begin(), w.cells.end()}, {w.pool.begin(), w.pool.end()}});
    if (w.counters.cycleCount >= 200) w.counters.stopRequested = true;
  };
  engine::RunCycles(*world);

  size_t next = 0;
  int ipsCompared = 0;
  bool sawDivision = false;
  for (int32_t cycle = 0; cycle < 200 && next < steps.size(); ++cycle) {
    const Snapshot& before = after[cycle];
    const Snapshot& now = after[cycle + 1];
    for (uint16_t slot = 1; slot <= engine::slotCount && next < steps.size(); ++slot) {
      const engine::Cell& cell = now.cells[slot];
      if (cell.alive == 0) continue;
      const TraceStep& step = steps[next++];
      SCOPED_TRACE("cycle " + std::to_string(cycle) + ", slot " + std::to_string(slot) + ": " + TraceLine(step));
      EXPECT_EQ(step.cycle, cycle);
      EXPECT_EQ(step.slot, slot);
      EXPECT_EQ(step.registers, cell.registers);
      EXPECT_EQ(step.sp, cell.sp);
      EXPECT_EQ(step.age, cell.age);
      EXPECT_EQ(step.offset, int32_t{step.ip} - cell.start);
      EXPECT_EQ(step.word, static_cast<uint16_t>(before.pool[step.ip]));
      // The age sort at every tenth cycle moves records before the turns, and a newborn had no
      // ip before; elsewhere the slot held the same cell before the cycle.
      if (cycle % 10 != 0 && before.cells[slot].alive != 0) {
        EXPECT_EQ(step.ip, before.cells[slot].ip);
        ++ipsCompared;
      }
      // Its copy loop reads the daughter area but never runs there or anywhere else outside.
      EXPECT_FALSE(step.foreign);
      sawDivision = sawDivision || step.events.find("division into slot 2, exact copy") != std::string::npos;
    }
  }
  EXPECT_EQ(next, steps.size());
  EXPECT_GT(ipsCompared, 150);
  EXPECT_TRUE(sawDivision) << "the first 200 instructions reach the first division";
}

// The parasite's copy loop is the host's: its cell jumps into the host's genome and runs there with
// its own registers. Those lines must name the host as its record does, and the lines of the
// parasite's own code must read as a lone genome's do.
TEST(TraceTest, ParasiteRunningTheHostsCopyLoopNamesTheHostsSlotAndGenotype) {
  const Genome parasite = MustRead(SourcePath("data/Cell.2"));
  const Genome host = MustRead(SourcePath("data/Cell.1"));
  std::vector<TraceStep> steps;
  TraceGenome(parasite, &host, 120, [&](const TraceStep& s) { steps.push_back(s); });
  ASSERT_EQ(steps.size(), 120u);

  // Placed as poolsim places Cell.1 and Cell.2: the parasite at 0, the host one word after it.
  const int32_t hostStart = static_cast<int32_t>(parasite.words.size()) + 1;
  const int32_t hostEnd = hostStart + static_cast<int32_t>(host.words.size());
  const std::string hostName = genomes::AncestorName(static_cast<int32_t>(host.words.size()));
  int inHost = 0;
  for (const TraceStep& step : steps) {
    const std::string line = TraceLine(step);
    SCOPED_TRACE(line);
    if (step.slot == genomeSlot && step.ip < parasite.words.size()) {
      EXPECT_FALSE(step.foreign);
      EXPECT_EQ(line.find(" | "), std::string::npos);
    }
    if (step.ip < hostStart || step.ip >= hostEnd) continue;
    ++inHost;
    ASSERT_TRUE(step.foreign);
    EXPECT_FALSE(step.foreign->free);
    EXPECT_FALSE(step.foreign->daughter);
    EXPECT_EQ(step.foreign->slot, hostSlot);
    EXPECT_EQ(step.foreign->name, hostName);
    const std::string tail = " | in slot " + std::to_string(hostSlot) + " (" + hostName + ")";
    EXPECT_EQ(line.substr(line.size() - std::min(line.size(), tail.size())), tail);
  }
  EXPECT_GT(inHost, 20) << "the parasite copies itself with the host's loop";
}

// A cell that runs off the end of its genome into words nobody holds: the trace must say so rather
// than name whatever record last covered them or none at all.
TEST(TraceTest, CodeOfNoLiveCellIsFreeMemory) {
  Genome twoNops;
  twoNops.argument = "two NOPs";
  twoNops.words = {0x0000, 0x0000};
  std::vector<TraceStep> steps;
  TraceGenome(twoNops, nullptr, 5, [&](const TraceStep& s) { steps.push_back(s); });
  ASSERT_EQ(steps.size(), 5u);
  for (const TraceStep& step : steps) {
    SCOPED_TRACE(TraceLine(step));
    EXPECT_EQ(step.foreign.has_value(), step.ip >= 2);
    if (step.foreign) {
      EXPECT_TRUE(step.foreign->free);
      const std::string line = TraceLine(step);
      EXPECT_EQ(line.substr(line.size() - 17), " | in free memory");
    }
  }
}

}  // namespace
}  // namespace poolsim::poollab
