// The verdicts on the shipped host, a genome too small to copy itself, and a parasite found in a
// real bank, and the figures behind them measured against the engine run on its own.
#include "tools/poollab/breeding.h"

#include <gtest/gtest.h>

#include <memory>

#include "engine/cycle.h"
#include "engine/execute.h"
#include "engine/startup.h"
#include "genomes/genome_file.h"
#include "lab_inputs.h"
#include "tests/genomes/ancestor_runs.h"

namespace poolsim::poollab {
namespace {

using poollab_test::MustRead;
using poollab_test::SourcePath;

TEST(BreedingTest, ShippedHostIsAReplicatorWhoseGestationIsWhatTheEngineTakes) {
  const Genome cell1 = MustRead(SourcePath("data/Cell.1"));
  const BreedingVerdict verdict = TestGenome(cell1, nullptr, 2000);
  EXPECT_EQ(verdict.verdict, "replicator");
  ASSERT_TRUE(verdict.alone.gestation.has_value());

  // The same genome as poolsim loads it, run without errors one cycle at a time until slot 1 has
  // made its first daughter: alone it executes one instruction per cycle.
  auto world = std::make_unique<engine::World>();
  genomes_test::LoadAncestorPair(*world, testing::shippedPair, true, false);
  engine::SetDefaults(*world, 0);
  world->conditions.noExecutionErrors = true;
  world->conditions.noCosmicRays = true;
  int64_t instructions = 0;
  while (world->cells[2].alive == 0 && instructions < 2000) {
    genomes_test::RunUntilCycle(*world, world->counters.cycleCount + 1);
    ++instructions;
  }
  EXPECT_EQ(*verdict.alone.gestation, instructions);
  EXPECT_EQ(*verdict.alone.firstExactCopy, instructions - 1) << "counted as the gene bank counts cycles";
  EXPECT_EQ(verdict.alone.daughterLengths, (std::map<int32_t, int64_t>{{23, verdict.alone.exactCopies}}));
  EXPECT_GT(verdict.alone.aliveExact, 100) << "a replicator fills the pool";
}

TEST(BreedingTest, ThreeWordsThatAskForTooSmallAnAreaAreSterile) {
  testing::ScratchDirectory scratch;
  // An area of one word is refused, the division without an area makes nothing, and the cell runs
  // on into the empty pool.
  testing::WriteFile(scratch / "three", "INC_CX\nGET_CX\nSPAWN\n");
  const BreedingVerdict verdict = TestGenome(MustRead(scratch / "three"), nullptr, 5000);
  EXPECT_EQ(verdict.verdict, "sterile");
  EXPECT_FALSE(verdict.alone.divides);
  EXPECT_FALSE(verdict.alone.breedsTrue);
  EXPECT_EQ(verdict.alone.exactCopies, 0);
  EXPECT_FALSE(verdict.alone.gestation.has_value());
}

TEST(BreedingTest, ParasiteFromARealBankBreedsTrueOnlyBesideTheHost) {
  // 0021AAB, banked at cycle 39140 of poolsim --seed=11 with the gene bank on, from the one-ended
  // pair: its Cell.1 without the template of its copy loop, whose jump back finds the loop of a
  // neighbour instead.
  const Genome parasite = MustRead(SourcePath("tests/fixtures/G0021.AAB"));
  const Genome host = MustRead(SourcePath("data/ancestors/one-ended-pair/Cell.1"));
  const BreedingVerdict verdict = TestGenome(parasite, &host, 5000);
  EXPECT_EQ(verdict.verdict, "parasite");
  EXPECT_FALSE(verdict.alone.breedsTrue);
  ASSERT_TRUE(verdict.withHost.has_value());
  EXPECT_TRUE(verdict.withHost->breedsTrue);
  EXPECT_GT(verdict.withHost->exactCopies, 0);

  // Without the host to lean on, the same test finds nothing to breed true with.
  EXPECT_EQ(TestGenome(parasite, nullptr, 5000).verdict, "sterile");
  // A replicator stays a replicator beside a host.
  EXPECT_EQ(TestGenome(host, &host, 2000).verdict, "replicator");
}

}  // namespace
}  // namespace poolsim::poollab
