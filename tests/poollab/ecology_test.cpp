// poollab ecology on a short run of the shipped host and its parasite: within 4000 cycles the
// parasite is banked and thrives, then dies out, and many mutants are never banked, so the run has
// intervals with parasites, without them, and with cells that cannot be tested.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "genomes/genotype_census.h"
#include "genomes/mnemonics.h"
#include "lab_inputs.h"
#include "run_poolsim.h"
#include "scratch_directory.h"

namespace poolsim::poollab {
namespace {

using testing::ProgramRun;
using testing::RunIn;

const std::filesystem::path lab = testing::BuiltProgram("poollab");

std::vector<std::vector<std::string>> CsvRows(const std::string& text) {
  std::vector<std::vector<std::string>> rows;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    std::vector<std::string> fields(1);
    for (const char c : line) {
      if (c == ',') {
        fields.emplace_back();
      } else {
        fields.back() += c;
      }
    }
    rows.push_back(fields);
  }
  return rows;
}

class EcologyTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    run_ = new testing::ScratchDirectory;
    testing::CopyAncestors(run_->path, testing::shippedPair);
    const ProgramRun made =
        RunIn(run_->path, testing::BuiltProgram("poolsim"),
              "--display=none --cycles=4000 --seed=3 --set banker=1 --clock='2026-01-01 00:00:00' "
              "--save=run --abundance=abundance.csv --stats-every=500 --summary=summary.json --quiet");
    ASSERT_EQ(made.exitCode, 0) << made.err;
  }
  static void TearDownTestSuite() {
    delete run_;
    run_ = nullptr;
  }
  // Short test runs: the shipped parasite breeds true beside its host well within them.
  static ProgramRun Ecology(const std::string& options) {
    return RunIn(run_->path, lab, "ecology . --cycles 1000 " + options);
  }
  static testing::ScratchDirectory* run_;
};
testing::ScratchDirectory* EcologyTest::run_ = nullptr;

TEST_F(EcologyTest, EachIntervalsCellsAreSplitByVerdictWithoutLosingAny) {
  std::map<std::string, int> liveCells;
  for (const std::vector<std::string>& row : CsvRows(testing::ReadFile(run_->path / "abundance.csv"))) {
    if (row[0] != "cycle") liveCells[row[0]] += std::stoi(row[3]);
  }
  const ProgramRun run = Ecology("--cache every.csv --csv");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const std::vector<std::vector<std::string>> rows = CsvRows(run.out);
  ASSERT_EQ(rows.front()[0], "cycle");
  ASSERT_EQ(rows.size(), liveCells.size() + 1);
  bool parasites = false;
  bool untested = false;
  for (size_t i = 1; i < rows.size(); ++i) {
    const std::vector<std::string>& row = rows[i];
    SCOPED_TRACE(run.out);
    ASSERT_EQ(row.size(), 10u);
    EXPECT_EQ(std::stoi(row[1]), liveCells[row[0]]);
    EXPECT_EQ(std::stoi(row[2]) + std::stoi(row[3]) + std::stoi(row[4]) + std::stoi(row[5]), liveCells[row[0]]);
    EXPECT_EQ(row[6], "0023AAA");  // the host holds the pool throughout
    parasites = parasites || std::stoi(row[3]) > 0;
    untested = untested || std::stoi(row[5]) > 0;
    EXPECT_EQ(row[8].empty(), std::stoi(row[3]) == 0);
  }
  EXPECT_TRUE(parasites) << run.out;
  EXPECT_TRUE(untested) << run.out;
  EXPECT_NE(run.err.find("known only by their key"), std::string::npos) << run.err;

  // Every other interval is a subset of what was tested.
  const ProgramRun every = Ecology("--cache every.csv --csv --every 2");
  ASSERT_EQ(every.exitCode, 0) << every.err;
  const std::vector<std::vector<std::string>> some = CsvRows(every.out);
  ASSERT_EQ(some.size(), 1 + (rows.size() - 1 + 1) / 2);
  for (size_t i = 1; i < some.size(); ++i) EXPECT_EQ(some[i], rows[2 * i - 1]);
  EXPECT_NE(every.err.find("tested 0, from cache"), std::string::npos) << every.err;
}

TEST_F(EcologyTest, ASecondCallTestsNothingAndAnswersTheSame) {
  const ProgramRun first = Ecology("--json");
  ASSERT_EQ(first.exitCode, 0) << first.err;
  EXPECT_EQ(first.err.find("tested 0,"), std::string::npos) << first.err;
  EXPECT_TRUE(std::filesystem::exists(run_->path / "ecology-cache.csv"));
  const ProgramRun second = Ecology("--json");
  ASSERT_EQ(second.exitCode, 0) << second.err;
  EXPECT_EQ(second.out, first.out);
  EXPECT_NE(second.err.find("tested 0, from cache"), std::string::npos) << second.err;
  EXPECT_EQ(second.err.find(": test "), std::string::npos) << second.err;

  // Other test settings are other verdicts: nothing is taken from the cache for them.
  const ProgramRun longer = RunIn(run_->path, lab, "ecology . --cycles 1500 --csv");
  ASSERT_EQ(longer.exitCode, 0) << longer.err;
  EXPECT_NE(longer.err.find(", from cache 0\n"), std::string::npos) << longer.err;
}

TEST_F(EcologyTest, TheNumberOfThreadsChangesNeitherTheAnswersNorTheCache) {
  const ProgramRun one = Ecology("--cache one.csv --jobs 1 --time-shift --csv");
  ASSERT_EQ(one.exitCode, 0) << one.err;
  const ProgramRun four = Ecology("--cache four.csv --jobs 4 --time-shift --csv");
  ASSERT_EQ(four.exitCode, 0) << four.err;
  EXPECT_EQ(four.out, one.out);
  EXPECT_EQ(testing::ReadFile(run_->path / "four.csv"), testing::ReadFile(run_->path / "one.csv"));
  // Only the progress lines come in the order the threads finish.
  EXPECT_EQ(four.err.substr(four.err.rfind("tested ")), one.err.substr(one.err.rfind("tested ")));
}

TEST_F(EcologyTest, TimeShiftIsOneCellPerParasiteAndHostWithTheIntervalsOwnVerdictsOnItsDiagonal) {
  const ProgramRun intervals = Ecology("--cache shift.csv --csv");
  ASSERT_EQ(intervals.exitCode, 0) << intervals.err;
  const std::vector<std::vector<std::string>> rows = CsvRows(intervals.out);
  const size_t n = rows.size() - 1;
  const ProgramRun shift = Ecology("--cache shift.csv --time-shift --csv");
  ASSERT_EQ(shift.exitCode, 0) << shift.err;
  const std::vector<std::vector<std::string>> cells = CsvRows(shift.out);
  ASSERT_EQ(cells.size(), n * n + 1) << shift.out;
  EXPECT_EQ(cells.front(),
            (std::vector<std::string>{"parasite_cycle", "parasite", "host_cycle", "host", "verdict", "copies"}));
  for (size_t i = 0; i < n; ++i) {
    for (size_t j = 0; j < n; ++j) {
      const std::vector<std::string>& cell = cells[1 + i * n + j];
      SCOPED_TRACE(shift.out);
      EXPECT_EQ(cell[0], rows[1 + i][0]);
      EXPECT_EQ(cell[1], rows[1 + i][8]);  // the interval's most abundant parasite
      EXPECT_EQ(cell[2], rows[1 + j][0]);
      EXPECT_EQ(cell[3], rows[1 + j][6]);  // and the host of the other interval
      EXPECT_EQ(cell[4].empty(), cell[1].empty() || cell[3].empty());
      if (i == j && !cell[1].empty()) {
        EXPECT_EQ(cell[4], "parasite");
        EXPECT_NE(cell[5], "0");
      }
    }
  }
  // The diagonal and the intervals' own verdicts come from the same tests.
  EXPECT_NE(shift.err.find("tested 0, from cache"), std::string::npos) << shift.err;
}

TEST_F(EcologyTest, BadInputsAreRefusedWithOneLineAndTheCacheKept) {
  testing::WriteFile(run_->path / "broken.csv", "genotype,genome,host,hostGenome,cycles,verdict,copies\nnot,a,row\n");
  const ProgramRun cache = Ecology("--cache broken.csv");
  EXPECT_EQ(cache.exitCode, 1);
  EXPECT_EQ(cache.out, "");
  EXPECT_EQ(cache.err, "poollab: broken.csv: line 2: not a verdict (remove it to test afresh)\n");
  EXPECT_EQ(testing::ReadFile(run_->path / "broken.csv"),
            "genotype,genome,host,hostGenome,cycles,verdict,copies\nnot,a,row\n");

  testing::WriteFile(run_->path / "cut.csv", "cycle,genotype,length,count,parent,meanCount\n500,0023AAA,23\n");
  const ProgramRun abundance = Ecology("--abundance cut.csv --cache unused.csv");
  EXPECT_EQ(abundance.exitCode, 1);
  EXPECT_EQ(abundance.out, "");
  EXPECT_EQ(abundance.err, "poollab: cut.csv: line 2: 3 fields where the first line names 6\n");
  EXPECT_FALSE(std::filesystem::exists(run_->path / "unused.csv"));

  const ProgramRun none = RunIn(run_->path, lab, "ecology no-such-run");
  EXPECT_EQ(none.exitCode, 1);
  EXPECT_EQ(none.err, "poollab: no-such-run: is not a run directory\n");
}

// The summary names the bank as poolsim wrote it (`"geneBankName": "BANK"`, blanks included);
// a run whose bank has another name is read from that bank, not from a BANK that is not there.
TEST_F(EcologyTest, FindsTheBankTheSummaryNames) {
  testing::ScratchDirectory other;
  std::filesystem::copy(run_->path, other.path, std::filesystem::copy_options::recursive);
  std::filesystem::rename(other.path / "BANK", other.path / "OTHER");
  std::string summary = testing::ReadFile(other.path / "summary.json");
  const std::string named = "\"geneBankName\": \"BANK\"";
  ASSERT_NE(summary.find(named), std::string::npos) << summary;
  summary.replace(summary.find(named), named.size(), "\"geneBankName\": \"OTHER\"");
  testing::WriteFile(other.path / "summary.json", summary);
  std::filesystem::remove(other.path / "ecology-cache.csv");

  const ProgramRun here = Ecology("--cache here.csv --csv");
  const ProgramRun there = RunIn(other.path, lab, "ecology . --cycles 1000 --cache there.csv --csv");
  ASSERT_EQ(there.exitCode, 0) << there.err;
  EXPECT_EQ(there.out, here.out);
}

// A copier that takes its size from the BX it inherited is sterile from fresh registers; the run's
// save holds it as it was, and the bank never took it, so its saved cell is the only genome there is.
TEST(EcologyInContextTest, AGenotypeIsTestedThroughItsSavedCellWhenFreshRegistersLeaveItSterile) {
  testing::ScratchDirectory run;
  poollab_test::SaveInheritedSizeCopier(run, "run");
  genomes::LiveGenotype live;
  for (const uint16_t word : poollab_test::MustRead(run / "copier").words)
    live.genome.push_back(genomes::CanonicalWord(word));
  const std::string key = genomes::GenomeKey(live);
  testing::WriteFile(run / "abundance.csv",
                     "cycle,genotype,length,count,parent,meanCount\n100," + key + ",16,1,,1.00\n");

  const ProgramRun saved = RunIn(run.path, lab, "ecology . --cycles 3000 --json");
  ASSERT_EQ(saved.exitCode, 0) << saved.err;
  EXPECT_NE(saved.out.find("\"genotype\":\"" + key +
                           "\",\"length\":16,\"count\":1,\"verdict\":\"replicator\",\"setup\":\"as saved\""),
            std::string::npos)
      << saved.out;
  EXPECT_NE(saved.err.find(key + " as saved in ./run@5"), std::string::npos) << saved.err;

  // Any save named with --saved serves; with none and no run.sv1 the genotype has no genome to test.
  const ProgramRun elsewhere =
      RunIn(run.path, lab,
            "ecology . --cycles 3000 --saved " + poollab_test::SaveInheritedSizeCopier(run, "other") +
                " --cache other.csv --csv");
  ASSERT_EQ(elsewhere.exitCode, 0) << elsewhere.err;
  EXPECT_NE(elsewhere.out.find("\n100,1,1,0,0,0,"), std::string::npos) << elsewhere.out;
  for (const char* extension : {".sv1", ".sv2", ".sv3"})
    std::filesystem::remove(run / (std::string("run") + extension));
  const ProgramRun without = RunIn(run.path, lab, "ecology . --cycles 3000 --cache none.csv --csv");
  ASSERT_EQ(without.exitCode, 0) << without.err;
  EXPECT_NE(without.out.find("\n100,1,0,0,0,1,"), std::string::npos) << without.out;
  const ProgramRun missing = RunIn(run.path, lab, "ecology . --saved nowhere --cache none.csv");
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_NE(missing.err.find("nowhere"), std::string::npos) << missing.err;
}

}  // namespace
}  // namespace poolsim::poollab
