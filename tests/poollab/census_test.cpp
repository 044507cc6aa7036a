// The census of a saved run: cells grouped by what their genomes read, named from a bank.
#include "tools/poollab/census.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <sstream>

#include "common/clock.h"
#include "genomes/gene_bank.h"
#include "genomes/genome_file.h"
#include "genomes/mnemonics.h"
#include "genomes/save_load.h"
#include "lab_inputs.h"

namespace poolsim::poollab {
namespace {

using poollab_test::MustRead;
using poollab_test::SourcePath;

// The census is poolsim's own (--abundance): most abundant first, equals by the lowest slot
// whatever their lengths, and a genotype named from the bank only once one of its cells bears the
// name. It once ordered equals by length and named a genotype by any bank file with its genome, so
// one live genotype carried two names in the two tables.
TEST(CensusTest, CellsThatReadAlikeAreOneGenotypeInAbundanceOrderNamedAsTheirCellsAre) {
  testing::ScratchDirectory scratch;
  const std::vector<uint16_t> a = MustRead(SourcePath("data/ancestors/one-ended-pair/Cell.1")).words;
  const std::vector<uint16_t> b = MustRead(SourcePath("data/ancestors/one-ended-pair/Cell.2")).words;
  // Bits that no register field reads (2-3 and 6-7) make another word with the same mnemonic.
  std::vector<uint16_t> aAlike = a;
  aAlike[3] |= 0xCC;
  ASSERT_NE(aAlike, a);
  std::vector<uint16_t> aMutant = a;
  aMutant[3] = genomes::WordOfText("SPAWN");
  ASSERT_NE(genomes::CanonicalWord(aMutant[3]), genomes::CanonicalWord(a[3]));

  auto world = std::make_unique<engine::World>();
  const auto place = [&](uint16_t slot, const std::vector<uint16_t>& words) {
    genomes::PlaceGenome(*world, slot, static_cast<int16_t>(100 * slot), words, 1);
  };
  place(1, aMutant);
  place(2, b);
  place(3, a);
  place(5, aAlike);
  place(6, b);
  place(8, a);
  place(9, a);
  place(11, aAlike);
  place(12, aMutant);
  world->cells[11].alive = 0;  // the dead are not counted
  common::Clock clock;
  clock.fixed = common::ParseClockText("2026-01-01 00:00:00");
  world->settings.banker = true;
  world->settings.geneBankName = scratch / "BANK";
  // Slot 2 bears b's bank name, and so names slot 6 too; a's genome is banked beside it by a cell
  // that is gone, so none of a's cells bears its name. Slot 1 claims a name the bank does not hold.
  genomes::BankCell(*world, 2, clock);
  place(13, a);
  genomes::BankCell(*world, 13, clock);
  world->cells[13].alive = 0;
  const std::string claimed = "0023AAZ";
  std::copy(claimed.begin(), claimed.end(), world->cells[1].name.chars.begin());
  world->cells[1].flags |= engine::flagNamed;
  ASSERT_TRUE(genomes::SaveSystem(*world, scratch / "run", clock).ok);

  SavedRun run = ReadSavedRun(scratch / "run");
  ASSERT_TRUE(run.world) << run.failure.message;
  const std::vector<CensusGroup> groups = TakeCensus(*run.world, scratch / "BANK");
  ASSERT_EQ(groups.size(), 3u);
  EXPECT_EQ(groups[0].count, 4);
  EXPECT_EQ(groups[0].lowestSlot, 3);
  EXPECT_EQ(groups[1].lowestSlot, 1);
  EXPECT_EQ(groups[2].lowestSlot, 2);
  for (const CensusGroup& keyed : {groups[0], groups[1]}) {
    EXPECT_TRUE(keyed.genotype.starts_with("0023-") && keyed.genotype.size() == 13) << keyed.genotype;
  }
  EXPECT_NE(groups[0].genotype, groups[1].genotype);

  std::ostringstream csv;
  WriteCensusCsv(groups, csv);
  // A banked genotype keeps its key beside its name: the key is what other runs know it by.
  EXPECT_TRUE(groups[2].key.starts_with("0017-")) << groups[2].key;
  EXPECT_EQ(csv.str(), "count,length,genotype,lowest_slot,key\n4,23," + groups[0].genotype + ",3," +
                           groups[0].genotype + "\n2,23," + groups[1].genotype + ",1," + groups[1].genotype +
                           "\n2,17,0017AAA,2," + groups[2].key + "\n");
  std::ostringstream text;
  WriteCensusText(groups, text);
  EXPECT_EQ(text.str(),
            "count length genotype      lowest-slot\n"
            "    4     23 " +
                groups[0].genotype +
                "           3\n"
                "    2     23 " +
                groups[1].genotype +
                "           1\n"
                "    2     17 0017AAA                 2\n"
                "8 live cells, 3 genotypes\n");

  // Without a bank every genotype goes by its key.
  EXPECT_EQ(TakeCensus(*run.world, "")[2].genotype.substr(0, 5), "0017-");
}

}  // namespace
}  // namespace poolsim::poollab
