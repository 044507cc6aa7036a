#include "engine/cycle.h"

#include <gtest/gtest.h>

#include <array>

#include <functional>
#include <string>
#include <vector>

#include "engine/instruction_word.h"
#include "world_fixture.h"

namespace poolsim::engine_test {
namespace {

using engine::RunCycles;
using engine::SliceSize;

constexpr uint16_t nopWord = 0x0000;
constexpr uint16_t spawnWord = engine::MakeWord(engine::SPAWN, 0, 0);

// Runs RunCycles with every screen hook recorded and an end-of-cycle callback that decides when
// to stop (after a bound, so that a broken stop condition fails instead of hanging).
struct CycleRunner {
  std::vector<std::string> events;
  bool keyWaiting = false;
  int cyclesEnded = 0;
  // The bound on the cycles of one Run; tests that expect an earlier stop set it higher than they
  // need.
  int maxCycles = 1;
  std::function<void(World&)> afterCycle;

  // The hooks are plain function pointers without captures, so they find this runner through the
  // context pointers. Those stay in the world after the run, so the world must not be run again
  // once the runner is gone.
  void Run(World& world) {
    world.hooks.screenContext = this;
    world.hooks.runContext = this;
    world.hooks.keyWaiting = [](void* context) { return static_cast<CycleRunner*>(context)->keyWaiting; };
    world.hooks.showPendingKey = [](void* context, World&) {
      static_cast<CycleRunner*>(context)->events.push_back("pending");
    };
    world.hooks.serviceKeys = [](void* context, World&) {
      static_cast<CycleRunner*>(context)->events.push_back("service");
    };
    world.hooks.announceExtinction = [](void* context, World& w) {
      static_cast<CycleRunner*>(context)->events.push_back("extinct@" + std::to_string(w.counters.cycleCount));
    };
    world.hooks.cycleEnded = [](void* context, World& w) {
      auto& runner = *static_cast<CycleRunner*>(context);
      runner.events.push_back("ended");
      ++runner.cyclesEnded;
      // The test's own callback comes before the bound is tested, so it also sees the last cycle.
      if (runner.afterCycle) runner.afterCycle(w);
      if (runner.cyclesEnded >= runner.maxCycles) w.counters.stopRequested = true;
    };
    RunCycles(world);
  }
};

// A quiet world: no errors, no rays, a reaper that waits.
std::unique_ptr<World> QuietWorld() {
  auto world = EmptyWorld();
  world->settings.errorRate = 32767;
  // A ray falls when a draw below rayRate gives 0, so this makes it rare, not impossible. The
  // fixed random state keeps the draws the same from run to run.
  world->settings.rayRate = 32767;
  world->randomState = 12345;
  return world;
}

TEST(SliceSize, FollowsTheLengthAndRaisesALowSlicer) {
  struct Case {
    uint16_t slicer, length, slice, slicerAfter;
  };
  const std::vector<Case> cases = {
      {5, 40, 3, 16},                                                     // the setting itself is raised to 16
      {15, 16, 1, 16},      {16, 17, 2, 16},          {16, 0, 4096, 16},  // a length of 0 reads as 65535 in the unsigned formula
      {32000, 1, 1, 32000}, {32000, 32000, 1, 32000}, {32000, 0, 3, 32000}, {100, 250, 3, 100},
  };
  for (const Case& c : cases) {
    auto world = EmptyWorld();
    world->settings.slicer = c.slicer;
    world->cells[4].length = c.length;
    EXPECT_EQ(SliceSize(*world, 4), c.slice) << c.slicer << " " << c.length;
    EXPECT_EQ(world->settings.slicer, c.slicerAfter);
  }
}

TEST(BitMask, IsTwoToThePower) {
  for (uint16_t n = 0; n < 16; ++n) EXPECT_EQ(engine::BitMask(n), 1u << n) << n;
}

TEST(RunCycles, EachLiveCellRunsItsSliceInSlotOrder) {
  auto world = QuietWorld();
  world->settings.slicer = 5;
  PlaceCell(*world, 3, 100, 40);
  PlaceCell(*world, 9, 300, 16);
  CycleRunner runner;
  runner.Run(*world);
  EXPECT_EQ(world->settings.slicer, 16);
  EXPECT_EQ(world->cells[3].ip, 103);  // 40 words: three instructions per cycle
  EXPECT_EQ(world->cells[9].ip, 301);
  // Three instructions for the 40 words and one for the 16; the held words add up to 56.
  EXPECT_EQ(world->counters.instructionCount, 4);
  EXPECT_EQ(world->counters.cycleCount, 1);
  EXPECT_EQ(world->counters.population, 2);
  EXPECT_EQ(world->counters.highestSlot, 9);
  EXPECT_EQ(world->counters.memSpace, 56);
}

// Every cell that has a turn counts once in colourCount, however long its slice: by its colour byte
// in colorMode 1 (a byte outside 1..7, as a loaded record may hold, counts nowhere), by the size
// thresholds its length meets in colorMode 2, and not at all in another mode; the same with the
// trace hooks around every instruction.
TEST(RunCycles, EachTurnCountsItsColourOnce) {
  struct Case {
    uint8_t colorMode;
    bool traced;
    std::array<int16_t, 7> counted;
  };
  const Case cases[] = {
      {1, false, {0, 0, 2, 0, 0, 0, 0}}, {1, true, {0, 0, 2, 0, 0, 0, 0}}, {2, false, {1, 2, 1, 0, 0, 0, 2}},
      {2, true, {1, 2, 1, 0, 0, 0, 2}},  {3, false, {}},
  };
  struct Placed {
    int slot;
    uint16_t length;
    uint8_t color;
  };
  const Placed placed[] = {{1, 10, 0}, {2, 40, 3}, {3, 12, 9}, {5, 40, 3}, {7, 12, 255}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "colorMode " << int{c.colorMode} << " traced " << c.traced);
    auto world = QuietWorld();
    world->settings.slicer = 16;  // 40 words: three instructions
    world->settings.colorMode = c.colorMode;
    world->settings.sizeThreshold = {10, 40, 10, 0, 0, 0, 0};
    for (const Placed& p : placed) PlaceCell(*world, p.slot, static_cast<uint16_t>(100 * p.slot), p.length).color = p.color;
    int traced = 0;
    if (c.traced) {
      world->hooks.traceContext = &traced;
      world->hooks.beforeInstruction = [](void* context, World&, uint16_t) { ++*static_cast<int*>(context); };
      world->hooks.afterInstruction = [](void*, World&, uint16_t) {};
    }
    CycleRunner runner;
    runner.Run(*world);
    EXPECT_EQ(world->counters.colourCount, c.counted);
    EXPECT_EQ(world->counters.population, 5);
    EXPECT_EQ(world->counters.instructionCount, 9);
    EXPECT_EQ(traced, c.traced ? 9 : 0);
  }
}

TEST(RunCycles, ReapedBeforeItsTurnACellNeitherRunsNorCounts) {
  auto world = QuietWorld();
  HookRecorder recorder;
  recorder.Install(*world);
  PlaceCell(*world, 1, 100, 10, 0);
  PlaceCell(*world, 2, 200, 10, 1000);  // the oldest: last in the queue
  // The two cells hold 20 words, which is above 15. The older one in slot 2 is reaped before the
  // loop gets there, so its ip stays at 200 and only the other cell's 10 words are counted.
  world->settings.reaperThreshold = 15;
  CycleRunner runner;
  runner.Run(*world);
  EXPECT_EQ(world->cells[2].alive, 0);
  EXPECT_EQ(world->cells[2].ip, 200);
  EXPECT_EQ(world->cells[1].ip, 101);
  EXPECT_EQ(world->counters.instructionCount, 1);
  EXPECT_EQ(world->counters.memSpace, 10);
  EXPECT_EQ(world->counters.highestSlot, 1);
  const std::vector<HookCall> expected = {{"erase", 2, 0}};
  EXPECT_EQ(recorder.calls, expected);
}

TEST(RunCycles, ReapedRightAfterItsTurnACellIsNotCountedAsHeld) {
  auto world = QuietWorld();
  PlaceCell(*world, 4, 100, 10);
  // The cell's own 10 words exceed the threshold, but only after its slice is it reaped. So its ip
  // has moved and its slot counts as the highest, while its words do not count.
  world->settings.reaperThreshold = 5;
  CycleRunner runner;
  runner.Run(*world);
  EXPECT_EQ(world->cells[4].alive, 0);
  EXPECT_EQ(world->cells[4].ip, 101);
  EXPECT_EQ(world->counters.memSpace, 0);
  EXPECT_EQ(world->counters.highestSlot, 4);
}

// A mother of one SPAWN word with a ready copy: the daughter runs in the same cycle only if its
// slot comes later, and only then are its words in the cycle's count of held words.
TEST(RunCycles, DaughterRunsInTheSameCycleOnlyInALaterSlot) {
  struct Case {
    int motherSlot;
    int daughterSlot;
    uint16_t daughterIp;
    int32_t memSpace;
  };
  // From slot 1 the daughter goes to slot 2, still ahead in this cycle: it runs one instruction,
  // its ip becomes 501, and both words are counted. From slot 2 it goes to slot 1, which has been
  // passed: its ip stays at 500 and only the mother's word is counted.
  for (const Case c : {Case{1, 2, 501, 2}, Case{2, 1, 500, 1}}) {
    SCOPED_TRACE(c.motherSlot);
    auto world = QuietWorld();
    WriteWords(*world, 100, {spawnWord});
    WriteWords(*world, 500, {spawnWord});
    Cell& mother = PlaceCell(*world, c.motherSlot, 100, 1);
    mother.daughterStart = 500;
    mother.daughterLength = 1;
    // The mother's word and that of the finished copy are both held at the start.
    world->counters.memSpace = 2;
    CycleRunner runner;
    runner.Run(*world);
    const Cell& daughter = world->cells[c.daughterSlot];
    EXPECT_EQ(daughter.alive, 1);
    EXPECT_EQ(daughter.start, 500);
    EXPECT_EQ(daughter.ip, c.daughterIp);
    EXPECT_EQ(world->counters.memSpace, c.memSpace);
  }
}

TEST(RunCycles, TheAgeSortRunsOnlyEveryTenthCycle) {
  auto world = QuietWorld();
  // Starts at 1 because 0 is a multiple of ten as well.
  world->counters.cycleCount = 1;
  PlaceCell(*world, 1, 100, 10, 0);
  PlaceCell(*world, 2, 200, 10, 0);
  CycleRunner runner;
  runner.maxCycles = 10;
  runner.afterCycle = [](World& w) {
    // Makes the cell in slot 1 the older one, which puts the slots out of order, as the sort moves
    // older cells to later slots. The changed start addresses at the end show that whole records
    // were exchanged.
    if (w.counters.cycleCount == 2) w.cells[1].age = 1000000;
    if (w.counters.cycleCount == 10) {
      EXPECT_EQ(w.cells[1].start, 100) << "sorted before cycle 10";
    }
  };
  runner.Run(*world);
  EXPECT_EQ(world->counters.cycleCount, 11);
  EXPECT_EQ(world->cells[1].start, 200);
  EXPECT_EQ(world->cells[2].start, 100);
}

TEST(RunCycles, InstructionCountCarriesIntoBillions) {
  struct Case {
    int32_t before, after, billionsAfter;
  };
  // At 1000000000 or more, that amount is taken off and one billion is added: 1000000004 leaves 4
  // and turns 7 into 8. No cell is alive, so the cycle adds no instructions of its own.
  for (const Case c : {Case{1000000004, 4, 8}, Case{999999999, 999999999, 7}, Case{1000000000, 0, 8}}) {
    auto world = QuietWorld();
    world->counters.highestSlot = 1;  // a cell was live in the cycle before
    world->counters.instructionCount = c.before;
    world->counters.instructionBillions = 7;
    CycleRunner runner;
    runner.Run(*world);
    EXPECT_EQ(world->counters.instructionCount, c.after) << c.before;
    EXPECT_EQ(world->counters.instructionBillions, c.billionsAfter) << c.before;
  }
}

// The last cell dies in the first cycle; the second runs empty; the third announces the end.
TEST(RunCycles, ExtinctionEndsTheRunTwoCyclesAfterTheLastDeath) {
  auto world = QuietWorld();
  PlaceCell(*world, 5, 100, 10);
  // With a threshold of 0 the cell's 10 words are already too many, so it is reaped in its first
  // cycle.
  world->settings.reaperThreshold = 0;
  CycleRunner runner;
  runner.maxCycles = 10;
  runner.Run(*world);
  EXPECT_TRUE(world->counters.stopRequested);
  EXPECT_EQ(world->counters.cycleCount, 3);
  // The end is announced while the count is still 2, before it rises to 3. Keys are serviced and
  // the cycle is closed as usual even in this last cycle.
  const std::vector<std::string> expected = {"service", "ended", "service", "ended", "extinct@2", "service", "ended"};
  EXPECT_EQ(runner.events, expected);
}

TEST(RunCycles, AWaitingKeyIsShownAfterEverySliceAndServicedAtTheEnd) {
  for (bool waiting : {false, true}) {
    auto world = QuietWorld();
    PlaceCell(*world, 1, 100, 10);
    PlaceCell(*world, 7, 200, 10);
    CycleRunner runner;
    runner.keyWaiting = waiting;
    runner.Run(*world);
    const std::vector<std::string> expected = waiting
                                                  ? std::vector<std::string>{"pending", "pending", "service", "ended"}
                                                  : std::vector<std::string>{"service", "ended"};
    EXPECT_EQ(runner.events, expected);
  }
}

// Tests that the hooks' owner counted as quiet are answered "no" without a call, one per slice.
TEST(RunCycles, QuietKeyTestsAreAnsweredWithoutACall) {
  struct Case {
    uint32_t quiet, quietAfter;
    std::vector<std::string> events;
  };
  // Three cells give three slices, and each uses up one quiet test. With 2, only the third slice
  // asks the hook; at 0 the count stays at 0 instead of wrapping round.
  const Case cases[] = {
      {0, 0, {"pending", "pending", "pending", "service", "ended"}},
      {2, 0, {"pending", "service", "ended"}},
      {0xFFFFFFFF, 0xFFFFFFFC, {"service", "ended"}},
  };
  for (const Case& c : cases) {
    auto world = QuietWorld();
    for (int slot : {1, 4, 9}) PlaceCell(*world, slot, static_cast<uint16_t>(100 * slot), 10);
    CycleRunner runner;
    runner.keyWaiting = true;
    world->hooks.quietKeyTests = c.quiet;
    runner.Run(*world);
    EXPECT_EQ(runner.events, c.events) << c.quiet;
    EXPECT_EQ(world->hooks.quietKeyTests, c.quietAfter) << c.quiet;
  }
}

TEST(RunCycles, RunsWithNoHooksInstalled) {
  auto world = QuietWorld();
  PlaceCell(*world, 1, 100, 10);
  // Without a cycleEnded hook nothing outside requests a stop, so the cell must die for RunCycles
  // to return.
  world->settings.reaperThreshold = 0;
  RunCycles(*world);  // ends by extinction
  EXPECT_EQ(world->counters.cycleCount, 3);
}

// The cosmic ray's draws, written out in their order, over a world in which nothing else draws.
struct RayReference {
  uint32_t state;
  // Advances the state modulo 2^32 and scales it to 0..n-1 by taking the high half of the product.
  // With n = 0 the answer is 0, but the state still moves on.
  uint16_t Random(uint16_t n) {
    state = state * 134775813u + 1u;
    return static_cast<uint16_t>((static_cast<uint64_t>(state) * n) >> 32);
  }
};

TEST(CosmicRay, DrawsInTheFixedOrder) {
  int replaced = 0, anyBit = 0, lowBit = 0, none = 0;
  for (uint32_t seed = 1; seed <= 300; ++seed) {
    // The rate is cut to 16 bits before the draw: 65536 becomes 0 and 65537 becomes 1, and both
    // can only draw 0, as the rates 0 and 1 do. Of these rates only 3 lets a cycle pass without a
    // ray.
    for (int32_t rayRate : {1, 0, 65536, 65537, 3}) {
      auto world = QuietWorld();
      world->counters.highestSlot = 1;
      world->settings.rayRate = rayRate;
      // The multiplication spreads neighbouring seeds over the whole 32-bit range.
      world->randomState = seed * 2654435761u;
      for (int32_t a = 0; a < engine::poolSize; a += 7) world->pool[a] = static_cast<int16_t>(a * 3);
      auto expectedPool = world->pool;

      RayReference ref{world->randomState};
      // The order of the draws is part of the result: whether a ray falls, the address,
      // replacement or flip, then the new word or the kind of flip and its bit. Exchanging two of
      // them, or drawing one more, would change all later random numbers.
      if (ref.Random(static_cast<uint16_t>(rayRate)) == 0) {
        const uint16_t a = ref.Random(32000);
        if (ref.Random(3) != 0) {
          const bool any = ref.Random(2) == 0;
          // Half of the flips choose among all 16 bits, the other half among the lowest six.
          const uint16_t bit = any ? ref.Random(16) : ref.Random(6);
          expectedPool[a] = static_cast<int16_t>(expectedPool[a] ^ (1 << bit));
          ++(any ? anyBit : lowBit);
        } else {
          // The draw ends at 65534, so a ray does not write the word 0xFFFF.
          expectedPool[a] = static_cast<int16_t>(ref.Random(65535));
          ++replaced;
        }
      } else {
        EXPECT_EQ(rayRate, 3) << "a ray falls every cycle for this rate";
        ++none;
      }

      CycleRunner runner;
      runner.Run(*world);
      // Equal states show that as many draws were made, and equal pools that they were used in the
      // same way.
      ASSERT_EQ(world->randomState, ref.state) << "seed " << seed << " rate " << rayRate;
      ASSERT_EQ(world->pool, expectedPool) << "seed " << seed << " rate " << rayRate;
    }
  }
  // Every branch has been taken often enough to matter.
  EXPECT_GT(replaced, 100);
  // Four of the five rates give a ray each time and rate 3 about once in three, so some 1300 rays
  // are split into three nearly equal groups of about 430.
  EXPECT_GT(anyBit, 100);
  EXPECT_GT(lowBit, 100);
  EXPECT_GT(none, 100);
}

TEST(CosmicRay, MarksEveryRecordUpToHighestSlotWhoseGenomeItHits) {
  auto world = QuietWorld();
  world->settings.rayRate = 1;
  // Keeps the reaper away from the live cell, which holds 32000 words.
  world->settings.reaperThreshold = 100000;
  // A range of 0 to 32000 takes in each address the ray can draw, so the outcome does not depend
  // on where it falls. The mark goes by range and slot, not by whether the cell is alive.
  Cell& deadCovering = PlaceCell(*world, 1, 0, 32000);
  deadCovering.alive = 0;
  // 1000 + 65000 is 464 as a 16-bit sum: an empty range, whatever the ray hits.
  Cell& wrapped = PlaceCell(*world, 2, 1000, 65000);
  wrapped.alive = 0;
  Cell& live = PlaceCell(*world, 3, 0, 32000);
  // Has the same full range, but lies above slot 3, the highest live one, so the marking does not
  // reach it.
  Cell& aboveHighest = PlaceCell(*world, 4, 0, 32000);
  aboveHighest.alive = 0;
  CycleRunner runner;
  runner.Run(*world);
  EXPECT_EQ(world->counters.highestSlot, 3);
  EXPECT_NE(deadCovering.flags & engine::flagMutant, 0);
  EXPECT_EQ(wrapped.flags & engine::flagMutant, 0);
  EXPECT_NE(live.flags & engine::flagMutant, 0);
  EXPECT_EQ(aboveHighest.flags & engine::flagMutant, 0);
}

}  // namespace
}  // namespace poolsim::engine_test
