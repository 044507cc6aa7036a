// The verdicts on the shipped host, a genome too small to copy itself, and a parasite found in a
// real bank, and the figures behind them measured against the engine run on its own.
#include "tools/poollab/breeding.h"

#include <gtest/gtest.h>

#include <memory>

#include "engine/cycle.h"
#include "engine/execute.h"
#include "engine/startup.h"
#include "genomes/genome_file.h"
#include "genomes/save_load.h"
#include "lab_inputs.h"
#include "tests/genomes/ancestor_runs.h"

namespace poolsim::poollab {
namespace {

using poollab_test::inheritedSizeCopierLength;
using poollab_test::MustRead;
using poollab_test::savedCopierSlot;
using poollab_test::SaveInheritedSizeCopier;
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

TEST(BreedingTest, ACellThatCopiesByAnInheritedSizeBreedsTrueOnlyAsSaved) {
  testing::ScratchDirectory scratch;
  const std::string base = SaveInheritedSizeCopier(scratch);
  const Genome cell = MustRead(base + "@" + std::to_string(savedCopierSlot));
  ASSERT_EQ(cell.words.size(), size_t{inheritedSizeCopierLength});

  const BreedingVerdict fresh = TestGenome(cell, nullptr, 3000);
  EXPECT_EQ(fresh.verdict, "sterile");
  EXPECT_EQ(fresh.setup, "alone");
  EXPECT_FALSE(fresh.alone.breedsTrue);

  TestSetup setup;
  setup.asSaved = true;
  const BreedingVerdict asSaved = TestGenome(cell, nullptr, 3000, setup);
  EXPECT_EQ(asSaved.verdict, "replicator");
  EXPECT_EQ(asSaved.setup, "as saved");
  EXPECT_TRUE(asSaved.asSaved);
  EXPECT_GT(asSaved.alone.aliveExact, 10);
  EXPECT_EQ(asSaved.alone.daughterLengths,
            (std::map<int32_t, int64_t>{{inheritedSizeCopierLength, asSaved.alone.exactCopies}}));
  // Its gestation is counted from the first daughter born in the lab, which starts at its first
  // word as every daughter does, so it is the same as the saved cell's own.
  ASSERT_TRUE(asSaved.alone.gestation.has_value());
  EXPECT_GT(*asSaved.alone.gestation, inheritedSizeCopierLength);
}

TEST(BreedingTest, ReplicationRateIsExactCopiesPerInstructionOfTheLineAndPerCycle) {
  const Genome cell1 = MustRead(SourcePath("data/Cell.1"));
  const BreedingRecord r = TestGenome(cell1, nullptr, 600).alone;
  ASSERT_GT(r.exactCopies, 1);
  // Alone and before the pool fills, every live cell of the line executes and no cell dies: the
  // line's instructions are at least one per cell per cycle and at most the cycles times the cells.
  EXPECT_GE(r.lineInstructions, int64_t{r.cycles});
  EXPECT_DOUBLE_EQ(r.CopiesPerThousandInstructions(),
                   1000.0 * static_cast<double>(r.exactCopies) / static_cast<double>(r.lineInstructions));
  EXPECT_DOUBLE_EQ(r.CopiesPerCycle(), static_cast<double>(r.exactCopies) / r.cycles);
  // One copy per gestation per cell at best: the rate cannot beat the gestation.
  ASSERT_TRUE(r.gestation.has_value());
  EXPECT_LE(r.CopiesPerThousandInstructions(), 1000.0 / static_cast<double>(*r.gestation) + 1e-9);
}

TEST(BreedingTest, InjectedIntoASavedPoolTheLineIsCountedAgainstTheResidents) {
  testing::ScratchDirectory scratch;
  const std::string base = SaveInheritedSizeCopier(scratch);
  SavedRun saved = ReadSavedRun(base);
  ASSERT_NE(saved.world, nullptr) << saved.failure.message;
  const Genome cell1 = MustRead(SourcePath("data/Cell.1"));
  TestSetup setup;
  setup.pool = saved.world.get();
  setup.poolBase = base;
  setup.copies = 3;
  const BreedingVerdict verdict = TestGenome(cell1, nullptr, 400, setup);
  ASSERT_TRUE(verdict.inPool.has_value());
  const BreedingRecord& r = *verdict.inPool;
  EXPECT_EQ(r.planted, 3);
  EXPECT_TRUE(r.breedsTrue);
  EXPECT_EQ(r.cycles, 400) << "counted from the save's cycle";
  // The resident keeps the registers it was saved with, so it breeds in the pool beside the line.
  EXPECT_GT(r.aliveResidents, 1);
  EXPECT_GT(r.aliveLine, 3) << r.exactCopies << " exact copies, " << r.aliveResidents << " residents alive";
  EXPECT_DOUBLE_EQ(r.LineShare(), static_cast<double>(r.aliveLine) / (r.aliveLine + r.aliveResidents));
  // The saved run itself is only copied, never run.
  EXPECT_EQ(saved.world->counters.cycleCount, 0);
  EXPECT_EQ(saved.world->cells[savedCopierSlot].age, 0);
}

}  // namespace
}  // namespace poolsim::poollab
