// The census of a saved run: cells grouped by what their genomes read, named from a bank.
#include "tools/poollab/census.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <sstream>

#include "common/clock.h"
#include "genomes/gene_bank.h"
#include "genomes/genome_file.h"
#include "genomes/save_load.h"
#include "lab_inputs.h"

namespace poolsim::poollab {
namespace {

using poollab_test::MustRead;
using poollab_test::SourcePath;

TEST(CensusTest, CellsThatReadAlikeAreOneGenotypeNamedFromTheBankMostAbundantFirst) {
  testing::ScratchDirectory scratch;
  const std::vector<uint16_t> a = MustRead(SourcePath("data/ancestors/one-ended-pair/Cell.1")).words;
  const std::vector<uint16_t> b = MustRead(SourcePath("data/ancestors/one-ended-pair/Cell.2")).words;
  // Bits that no register field reads (2-3 and 6-7) make another word with the same mnemonic.
  std::vector<uint16_t> aAlike = a;
  aAlike[3] |= 0xCC;
  ASSERT_NE(aAlike, a);

  auto world = std::make_unique<engine::World>();
  const auto place = [&](uint16_t slot, const std::vector<uint16_t>& words) {
    genomes::PlaceGenome(*world, slot, static_cast<int16_t>(100 * slot), words, 1);
  };
  place(2, b);
  place(3, a);
  place(5, aAlike);
  place(6, b);
  place(8, a);
  place(9, a);
  place(11, aAlike);
  world->cells[11].alive = 0;  // the dead are not counted
  common::Clock clock;
  clock.fixed = common::ParseClockText("2026-01-01 00:00:00");
  ASSERT_TRUE(genomes::SaveSystem(*world, scratch / "run", clock).ok);

  // A bank that holds b's genome only.
  world->settings.banker = true;
  world->settings.geneBankName = scratch / "BANK";
  genomes::BankCell(*world, 2, clock);

  SavedRun run = ReadSavedRun(scratch / "run");
  ASSERT_TRUE(run.world) << run.failure.message;
  BankRead bank = ReadBank(scratch / "BANK");
  ASSERT_FALSE(bank.failure) << bank.failure->message;
  const std::vector<CensusGroup> groups = TakeCensus(*run.world, &bank.genotypes);
  ASSERT_EQ(groups.size(), 2u);
  EXPECT_EQ(groups[0].count, 4);
  EXPECT_EQ(groups[0].lowestSlot, 3);
  EXPECT_EQ(groups[0].words, a);
  EXPECT_EQ(groups[0].bankName, "");
  EXPECT_EQ(groups[1].count, 2);
  EXPECT_EQ(groups[1].lowestSlot, 2);
  EXPECT_EQ(groups[1].bankName, "0017AAA");

  std::ostringstream csv;
  WriteCensusCsv(groups, csv);
  EXPECT_EQ(csv.str(), "count,length,genotype,lowest_slot\n4,23,,3\n2,17,0017AAA,2\n");
}

}  // namespace
}  // namespace poolsim::poollab
