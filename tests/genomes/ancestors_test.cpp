// The shipped ancestors data/Cell.1 (the two-ended host) and data/Cell.2 (its parasite), run in the
// engine as start-up loads them.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "ancestor_runs.h"
#include "engine/cycle.h"
#include "engine/startup.h"
#include "engine/validate_indexes.h"
#include "engine/world.h"
#include "genomes/genome_file.h"

namespace poolsim::genomes {
namespace {

using engine::World;

// Slot 1 at address 0, slot 2 one word after it, then the start values, as start-up does.
std::unique_ptr<World> LoadAncestors(bool first, bool second, uint32_t seed) {
  auto world = std::make_unique<World>();
  genomes_test::LoadAncestorPair(*world, testing::shippedPair, first, second);
  engine::SetDefaults(*world, 0);
  world->randomState = seed;
  return world;
}

// Collects every daughter as DivideCell draws it (a granted area is drawn too, for its mother,
// whose daughter area is then not empty), and stops the run after a number of cycles.
struct Observer {
  int32_t stopAtCycle = 0;
  std::vector<int16_t> ancestor;
  int births = 0;
  int exactBirths = 0;  // the first births, up to the first copy that differs
  bool allExactSoFar = true;
  int32_t largestMemSpace = 0;
  int32_t smallestPopulationAfterFilling = 1 << 30;
  int32_t filledAtCycle = -1;

  void Install(World& world) {
    world.hooks.drawContext = this;
    world.hooks.runContext = this;
    world.hooks.drawCell = [](void* context, World& w, uint16_t slot) {
      auto& self = *static_cast<Observer*>(context);
      const engine::Cell& cell = w.cells[slot];
      if (w.counters.lastDaughterSlot != slot || cell.daughterLength != 0 || cell.age != 0) return;
      ++self.births;
      bool exact = (cell.flags & engine::flagNewStrain) == 0 && cell.length == self.ancestor.size();
      for (size_t i = 0; exact && i < self.ancestor.size(); ++i) exact = w.pool[cell.start + i] == self.ancestor[i];
      self.allExactSoFar = self.allExactSoFar && exact;
      if (self.allExactSoFar) ++self.exactBirths;
    };
    world.hooks.cycleEnded = [](void* context, World& w) {
      auto& self = *static_cast<Observer*>(context);
      self.largestMemSpace = std::max(self.largestMemSpace, w.counters.memSpace);
      if (self.filledAtCycle < 0 && w.counters.memSpace > w.settings.reaperThreshold - 1000) {
        self.filledAtCycle = w.counters.cycleCount;
      }
      if (self.filledAtCycle >= 0) {
        self.smallestPopulationAfterFilling = std::min(self.smallestPopulationAfterFilling, w.counters.population);
      }
      if (w.counters.cycleCount >= self.stopAtCycle) w.counters.stopRequested = true;
    };
  }
};

TEST(Ancestors, AreOneMnemonicALineOfTheStatedLengths) {
  auto world = LoadAncestors(true, true, 1);
  EXPECT_EQ(world->cells[1].length, 23);
  EXPECT_EQ(world->cells[2].length, 20);
  EXPECT_EQ(world->cells[2].start, 24);
  EXPECT_EQ(world->counters.memSpace, 43);
}

// Nearly free of errors and rays, every daughter in the first generations must be the host word
// for word: a copy loop that drops, repeats or shifts a word shows here at once. (The parasite
// breeds true only beside it: the lab's tests hold it to that.)
TEST(Ancestors, TheHostAloneMakesExactCopiesOfItself) {
  auto world = LoadAncestors(true, false, 7);
  world->settings.errorRate = 32767;
  world->settings.rayRate = 65535;
  const engine::Cell& ancestor = world->cells[1];
  Observer observer;
  observer.ancestor.assign(world->pool.begin() + ancestor.start,
                           world->pool.begin() + ancestor.start + ancestor.length);
  observer.stopAtCycle = 1000;
  observer.Install(*world);
  engine::RunCycles(*world);
  EXPECT_GE(observer.exactBirths, 50) << observer.births << " births";
  EXPECT_GT(world->counters.population, 100);
}

// The pair with every default: the pool fills up to the reaper's threshold, and from then on
// births and deaths keep it populated; an ancestor that dies out, freezes or eats the pool shows
// as extinction or an empty pool here.
TEST(Ancestors, ThePairFillsThePoolAndKeepsItAliveFor50000Cycles) {
  auto world = LoadAncestors(true, true, 2);
  Observer observer;
  observer.stopAtCycle = 50000;
  observer.Install(*world);
  engine::RunCycles(*world);
  EXPECT_EQ(world->counters.cycleCount, 50000);
  EXPECT_GE(observer.filledAtCycle, 0);
  EXPECT_LT(observer.filledAtCycle, 5000);
  EXPECT_GT(observer.smallestPopulationAfterFilling, 100);
  EXPECT_GT(world->counters.population, 100);
  EXPECT_GT(observer.births, 10000);
  // What the engine kept current through the births, deaths, sorts and rays is what a rebuild gives.
  EXPECT_EQ(engine::FindIndexFault(*world), "");
}

}  // namespace
}  // namespace poolsim::genomes
