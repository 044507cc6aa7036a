// One genome in the three forms the lab reads: the text poolsim loads, the genotype file banking
// writes of it, and the cell of a saved run.
#include "tools/poollab/genome_source.h"

#include <gtest/gtest.h>

#include <memory>

#include "common/clock.h"
#include "genomes/gene_bank.h"
#include "genomes/genome_file.h"
#include "genomes/save_load.h"
#include "lab_inputs.h"

namespace poolsim::poollab {
namespace {

using poollab_test::MustRead;
using poollab_test::SourcePath;

TEST(GenomeSourceTest, TextGenotypeFileAndSavedCellOfOneGenomeReadAsTheSameWords) {
  testing::ScratchDirectory scratch;
  const Genome text = MustRead(SourcePath("data/ancestors/one-ended-pair/Cell.2"));
  EXPECT_EQ(text.kind, SourceKind::genomeText);
  EXPECT_EQ(text.name, "0017---");

  // Banked, and saved in slot 7 of a run, as poolsim would.
  auto world = std::make_unique<engine::World>();
  genomes::PlaceGenome(*world, 7, 500, text.words, 4);
  world->cells[7].registers = {1, -2, 3, -4};
  world->counters.cycleCount = 1234;
  world->settings.banker = true;
  world->settings.geneBankName = scratch / "BANK";
  common::Clock clock;
  clock.fixed = common::ParseClockText("2026-01-01 00:00:00");
  genomes::BankCell(*world, 7, clock);
  ASSERT_TRUE(genomes::SaveSystem(*world, scratch / "run", clock).ok);

  const Genome genotype = MustRead(scratch / "BANK/G0017/G0017.AAA");
  EXPECT_EQ(genotype.kind, SourceKind::genotypeFile);
  EXPECT_EQ(genotype.words, text.words);
  EXPECT_EQ(genotype.name, "0017AAA");
  EXPECT_EQ(genotype.header.parent, "0017---");
  EXPECT_EQ(genotype.header.cycle, 1234);

  // A genotype file keeps its form under any name: its header says what it is.
  std::filesystem::copy_file(scratch / "BANK/G0017/G0017.AAA", scratch / "saved-genotype");
  EXPECT_EQ(MustRead(scratch / "saved-genotype").kind, SourceKind::genotypeFile);

  const Genome cell = MustRead(scratch / "run@7");
  EXPECT_EQ(cell.kind, SourceKind::savedCell);
  EXPECT_EQ(cell.words, text.words);
  EXPECT_EQ(cell.name, "0017AAA");
  EXPECT_EQ(cell.slot, 7);
  EXPECT_EQ(cell.cell.registers, (std::array<int16_t, 4>{1, -2, 3, -4}));

  const GenomeRead dead = ReadGenome(scratch / "run@8");
  ASSERT_FALSE(dead.genome);
  EXPECT_EQ(dead.failure.exitCode, 1);
  const GenomeRead noSlot = ReadGenome(scratch / "run@0");
  ASSERT_FALSE(noSlot.genome);
  EXPECT_EQ(noSlot.failure.exitCode, 2) << "no slot 0 in any run: the argument is wrong, not a file";
}

}  // namespace
}  // namespace poolsim::poollab
