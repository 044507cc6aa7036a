// The trace's pool CRC, kept current from the blocks the engine notes as written, against the CRC
// counted over the whole pool: after every cycle of a run with many births, copy errors and a
// cosmic ray each cycle, and across a load that replaces the whole pool in the middle of the run.
#include "app/pool_crc.h"

#include <gtest/gtest.h>

#include <memory>

#include "../genomes/ancestor_runs.h"
#include "engine/startup.h"
#include "genomes/save_load.h"
#include "scratch_directory.h"

namespace poolsim::app {
namespace {

struct Watch {
  PoolCrc poolCrc;
  int cyclesChecked = 0;
  int mismatches = 0;
  int32_t stopAt = 0;
};

void CheckCycle(void* context, engine::World& world) {
  Watch& watch = *static_cast<Watch*>(context);
  ++watch.cyclesChecked;
  if (CurrentPoolCrc(watch.poolCrc, world) != WholePoolCrc(world)) ++watch.mismatches;
  if (world.counters.cycleCount >= watch.stopAt) world.counters.stopRequested = true;
}

void RunWatched(engine::World& world, Watch& watch, int32_t stopAt) {
  watch.stopAt = stopAt;
  world.hooks.runContext = &watch;
  world.hooks.cycleEnded = CheckCycle;
  engine::RunCycles(world);
  world.counters.stopRequested = false;
}

TEST(PoolCrc, StaysTheCrcOfTheWholePoolThroughCyclesAndLoads) {
  testing::ScratchDirectory dir;
  auto world = std::make_unique<engine::World>();
  world->randomState = 99;
  genomes_test::LoadAncestorPair(*world, testing::oneEndedPair);
  engine::SetDefaults(*world, 0);
  world->settings.errorRate = 20;
  world->settings.rayRate = 1;
  Watch watch;
  StartPoolCrc(watch.poolCrc, *world);
  RunWatched(*world, watch, 1500);
  const std::string base = (dir.path / "half").string();
  ASSERT_TRUE(genomes::SaveSystem(*world, base, common::Clock{}).ok);
  RunWatched(*world, watch, 3000);
  ASSERT_EQ(genomes::LoadSystem(*world, base).outcome, genomes::LoadOutcome::loaded);
  EXPECT_EQ(CurrentPoolCrc(watch.poolCrc, *world), WholePoolCrc(*world)) << "right after the load";
  RunWatched(*world, watch, 2500);

  EXPECT_EQ(watch.cyclesChecked, 4000);
  EXPECT_EQ(watch.mismatches, 0);
  EXPECT_GT(world->counters.population, 1) << "the run had births to count";
}

}  // namespace
}  // namespace poolsim::app
