// Competitions between lines whose outcome is known: a genome against a copy of itself, where only
// the order of injection tells the two sides apart, and the shipped host against a replicator
// that copies itself faster.
#include "tools/poollab/compete.h"

#include <gtest/gtest.h>

#include <cmath>

#include "lab_inputs.h"
#include "tools/poollab/breeding.h"

namespace poolsim::poollab {
namespace {

using poollab_test::MustRead;
using poollab_test::SourcePath;

CompeteOptions ShortCompetition() {
  CompeteOptions options;
  options.replicates = 8;
  options.cycles = 2000;
  options.seed = 1;
  return options;
}

TEST(CompeteTest, AGenomeAgainstItselfSplitsThePoolOverReplicatesAndReplaysFromItsSeed) {
  const Genome cell1 = MustRead(SourcePath("data/Cell.1"));
  const CompeteOptions options = ShortCompetition();
  const Competition competition = Compete(cell1, cell1, options);
  ASSERT_EQ(competition.replicates.size(), size_t{8});
  const CompeteSummary& s = competition.summary;
  // Seed 1 makes it deterministic; the bands are wide so that a change of the injection order's
  // draw still passes while one side winning everything does not.
  EXPECT_GT(s.wins[0], 0);
  EXPECT_GT(s.wins[1], 0);
  EXPECT_GT(s.meanShareA, 0.35);
  EXPECT_LT(s.meanShareA, 0.65);
  EXPECT_LE(s.lowShareA, s.meanShareA);
  EXPECT_GE(s.highShareA, s.meanShareA);
  for (const CompeteReplicate& r : competition.replicates) {
    ASSERT_EQ(r.samples.size(), size_t{5});
    EXPECT_EQ(r.samples.back().cycle, 2000);
    EXPECT_EQ(r.samples.back().cells, r.finalCells);
    EXPECT_EQ(r.samples.front().cycle, 400);
  }
  // Every replicate has a seed of its own.
  EXPECT_NE(competition.replicates[0].seed, competition.replicates[1].seed);

  const Competition again = Compete(cell1, cell1, options);
  for (size_t i = 0; i < again.replicates.size(); ++i) {
    EXPECT_EQ(again.replicates[i].seed, competition.replicates[i].seed);
    EXPECT_EQ(again.replicates[i].finalCells, competition.replicates[i].finalCells) << "replicate " << i + 1;
  }
}

TEST(CompeteTest, TheIntervalOfFewReplicatesIsStudentsT) {
  // Four replicates leave three degrees of freedom, where t is 3.182: an interval built with the
  // normal's 1.96, or a wrong row of the table, is too narrow for so few runs.
  const Genome cell1 = MustRead(SourcePath("data/Cell.1"));
  CompeteOptions options = ShortCompetition();
  options.replicates = 4;
  options.errors = true;
  const Competition competition = Compete(cell1, cell1, options);
  double squares = 0;
  for (const CompeteReplicate& r : competition.replicates) {
    squares += (r.shareA - competition.summary.meanShareA) * (r.shareA - competition.summary.meanShareA);
  }
  const double standardError = std::sqrt(squares / 3 / 4);
  ASSERT_GT(standardError, 0.01) << "the replicates must differ for the interval to have a width";
  ASSERT_GT(competition.summary.meanShareA - 3.182 * standardError, 0.0);
  ASSERT_LT(competition.summary.meanShareA + 3.182 * standardError, 1.0);
  EXPECT_NEAR(competition.summary.highShareA - competition.summary.lowShareA, 2 * 3.182 * standardError, 1e-9);
}

TEST(CompeteTest, TheShippedHostLosesToAShorterReplicatorWithAShorterGestation) {
  const Genome cell1 = MustRead(SourcePath("data/Cell.1"));
  const Genome shorter = MustRead(SourcePath("data/ancestors/one-ended-pair/Cell.2"));
  const BreedingVerdict hostTest = TestGenome(cell1, nullptr, 1000);
  const BreedingVerdict shorterTest = TestGenome(shorter, nullptr, 1000);
  ASSERT_EQ(shorterTest.verdict, "replicator");
  ASSERT_LT(shorter.words.size(), cell1.words.size());
  ASSERT_LT(*shorterTest.alone.gestation, *hostTest.alone.gestation);

  CompeteOptions options = ShortCompetition();
  options.replicates = 4;
  for (const bool errors : {false, true}) {
    options.errors = errors;
    const Competition competition = Compete(cell1, shorter, options);
    EXPECT_EQ(competition.summary.wins[1], 4) << (errors ? "with" : "without") << " errors";
    EXPECT_LT(competition.summary.highShareA, 0.2);
  }
}

TEST(CompeteTest, AStartThatDoesNotFitIntoAnEmptyPoolIsRefused) {
  const Genome cell1 = MustRead(SourcePath("data/Cell.1"));
  CompeteOptions options;
  options.start = {1000, 1049};
  ASSERT_TRUE(CheckStart(cell1, cell1, options).has_value());
  options.start = {700, 700};  // 32200 words
  ASSERT_TRUE(CheckStart(cell1, cell1, options).has_value());
  options.start = {10, 10};
  EXPECT_FALSE(CheckStart(cell1, cell1, options).has_value());
}

}  // namespace
}  // namespace poolsim::poollab
