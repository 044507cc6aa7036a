// poolsim continued from a save goes on as the uninterrupted run, whichever way the save was made
// (--save, the S key, the automatic save) and loaded (--load, the L key): the same trace line for
// every cycle after the save, and the same files at the end.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "run_poolsim.h"

namespace poolsim::testing {
namespace {

namespace fs = std::filesystem;

const fs::path poolsim = BuiltProgram("poolsim");
const std::string fixedRun = "--display=none --seed=31 --clock=\"1993-07-04 14:05:00\"";

ProgramRun RunPoolsim(const fs::path& dir, const std::string& arguments) {
  ProgramRun run = RunIn(dir, poolsim, fixedRun + " " + arguments);
  EXPECT_EQ(run.exitCode, 0) << arguments << "\n" << run.err;
  return run;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

void ExpectSameFiles(const fs::path& a, const fs::path& b, const std::string& base) {
  for (const char* ext : {".sv1", ".sv2", ".sv3", ".svx"}) {
    EXPECT_TRUE(ReadFile(a / (base + ext)) == ReadFile(b / (base + ext))) << base << ext;
  }
}

// The parted run's first.trace and then its second trace are the whole run's run.trace, and both
// runs end with the same save END.
void ExpectTheWholeRun(const fs::path& whole, const fs::path& parted, const std::string& secondTrace) {
  EXPECT_TRUE(ReadFile(parted / "first.trace") + ReadFile(parted / secondTrace) == ReadFile(whole / "run.trace"));
  ExpectSameFiles(whole, parted, "END");
}

std::vector<std::pair<std::string, std::string>> FilesBelow(const fs::path& dir) {
  std::vector<std::pair<std::string, std::string>> files;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    if (entry.is_regular_file()) files.emplace_back(fs::relative(entry.path(), dir).string(), ReadFile(entry.path()));
  }
  std::sort(files.begin(), files.end());
  return files;
}

TEST(ExactContinuation, SavedAndLoadedOnTheCommandLineWithTheGeneBankOn) {
  ScratchDirectory whole, parted;
  CopyAncestors(whole.path, oneEndedPair);
  CopyAncestors(parted.path, oneEndedPair);
  // After 2017 the next cycle does not rebuild the reaper queue, and a build of it at the start
  // of the loaded run would move records.
  RunPoolsim(whole.path, "--set banker=1 --cycles=4034 --trace=run.trace --save=END");
  RunPoolsim(parted.path, "--set banker=1 --cycles=2017 --trace=first.trace --save=MID");
  RunPoolsim(parted.path, "--load=MID --cycles=4034 --trace=second.trace --save=END");

  ExpectTheWholeRun(whole.path, parted.path, "second.trace");
  const auto bank = FilesBelow(whole.path / "BANK");
  EXPECT_FALSE(bank.empty());
  EXPECT_TRUE(bank == FilesBelow(parted.path / "BANK"));
}

// The bank name and the auto-save period are in none of the three files: the checkpoint carries
// them, else the continued run banks into BANK/, names its genotypes afresh there, and its records
// part from the uninterrupted run's.
TEST(ExactContinuation, TheBankNameAndTheAutoSavePeriodComeBackWithTheCheckpoint) {
  ScratchDirectory whole, parted;
  CopyAncestors(whole.path, oneEndedPair);
  CopyAncestors(parted.path, oneEndedPair);
  const std::string settings = "--set banker=1 --set geneBankName=FOO --set autoSavePeriod=77";
  RunPoolsim(whole.path, settings + " --cycles=8000 --save=END");
  RunPoolsim(parted.path, settings + " --cycles=4000 --save=MID");
  RunPoolsim(parted.path, "--load=MID --cycles=8000 --save=END --summary=end.json");

  ExpectSameFiles(whole.path, parted.path, "END");
  const auto bank = FilesBelow(whole.path / "FOO");
  EXPECT_FALSE(bank.empty());
  EXPECT_TRUE(bank == FilesBelow(parted.path / "FOO"));
  EXPECT_FALSE(fs::exists(parted.path / "BANK"));
  const nlohmann::json end = nlohmann::json::parse(ReadFile(parted.path / "end.json"));
  EXPECT_EQ(end["settings"]["autoSavePeriod"], 77);

  // What the command line sets wins over what the checkpoint carries, setting by setting.
  struct Case {
    const char* sets;
    const char* geneBankName;
    int autoSavePeriod;
  };
  const Case cases[] = {
      {"", "FOO", 77},
      {"--set geneBankName=bar", "BAR", 77},
      {"--set autoSavePeriod=5", "FOO", 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sets);
    RunPoolsim(parted.path, std::string("--load=MID --cycles=4000 --summary=mid.json ") + c.sets);
    const nlohmann::json mid = nlohmann::json::parse(ReadFile(parted.path / "mid.json"));
    EXPECT_EQ(mid["settings"]["geneBankName"], c.geneBankName);
    EXPECT_EQ(mid["settings"]["autoSavePeriod"], c.autoSavePeriod);
  }
}

// Another save's checkpoint beside the three files (here the end's beside the middle's) is left
// out with a notice on standard error, and the run goes on from the recount.
TEST(ExactContinuation, ACheckpointOfAnotherSaveIsLeftOutWithANotice) {
  ScratchDirectory dir;
  CopyAncestors(dir.path, oneEndedPair);
  RunPoolsim(dir.path, "--cycles=300 --save=MID");
  RunPoolsim(dir.path, "--load=MID --cycles=400 --save=END");
  fs::copy_file(dir.path / "END.svx", dir.path / "MID.svx", fs::copy_options::overwrite_existing);

  const ProgramRun run = RunPoolsim(dir.path, "--load=MID --cycles=301");
  EXPECT_EQ(run.err,
            "MID.svx is not the checkpoint of MID.sv1, .sv2 and .sv3 (another save's, or they were "
            "replaced since): loaded without it, recounting what they leave out, so the run will not go "
            "on exactly as the saved one would have\n");
}

// The L key loads at the end of cycle 7; the trace line of that cycle already shows the loaded run.
TEST(ExactContinuation, SavedWithTheSKeyAndLoadedWithTheLKey) {
  ScratchDirectory whole, parted;
  CopyAncestors(whole.path, oneEndedPair);
  CopyAncestors(parted.path, oneEndedPair);
  WriteFile(whole.path / "save.keys", "at 2007\nkey S\ntype MID\nkey Enter\n");
  RunPoolsim(whole.path, "--keys=save.keys --cycles=4000 --trace=run.trace --save=END");
  for (const char* ext : {".sv1", ".sv2", ".sv3", ".svx"}) {
    fs::copy_file(whole.path / (std::string("MID") + ext), parted.path / (std::string("MID") + ext));
  }
  WriteFile(parted.path / "load.keys", "at 7\nkey L\ntype MID\nkey Enter\n");
  RunPoolsim(parted.path, "--keys=load.keys --cycles=4000 --trace=run.trace --save=END");

  const std::vector<std::string> expected = Lines(ReadFile(whole.path / "run.trace"));
  const std::vector<std::string> got = Lines(ReadFile(parted.path / "run.trace"));
  ASSERT_EQ(expected.size(), 4000u);
  ASSERT_EQ(got.size(), 7u + 4000 - 2007);
  EXPECT_EQ(got[6].substr(0, 5), "2007 ");
  EXPECT_TRUE(std::equal(got.begin() + 6, got.end(), expected.begin() + 2006));
  ExpectSameFiles(whole.path, parted.path, "END");
}

// With a period of 0 minutes every cycle saves as Auto0414 (the 4th, at 14 o'clock), so the
// shorter run leaves the save of its last cycle. The others keep the period of 10 minutes, which
// a clock that stands still never reaches: they run with autoSave on and do not save. The load
// sets it again, as the save's checkpoint carries the period of 0.
TEST(ExactContinuation, FromAnAutomaticSave) {
  ScratchDirectory whole, parted;
  CopyAncestors(whole.path, oneEndedPair);
  CopyAncestors(parted.path, oneEndedPair);
  RunPoolsim(whole.path, "--set autoSave=1 --cycles=300 --trace=run.trace --save=END");
  RunPoolsim(parted.path, "--set autoSave=1 --set autoSavePeriod=0 --cycles=150 --trace=first.trace");
  RunPoolsim(parted.path, "--load=Auto0414 --set autoSavePeriod=10 --cycles=300 --trace=second.trace --save=END");

  ExpectTheWholeRun(whole.path, parted.path, "second.trace");
  EXPECT_FALSE(fs::exists(whole.path / "Auto0414.sv1"));
}

// A branch from a save runs under the saved settings and what its --set changes. The load used to
// overwrite them, so that a branch with --set banker=1 banked nothing and said nothing of it.
TEST(BranchedRun, TakesTheSavedSettingsAndWhatTheCommandLineChanges) {
  ScratchDirectory whole, parted;
  CopyAncestors(whole.path, oneEndedPair);
  CopyAncestors(parted.path, oneEndedPair);
  // reapRange changes nothing of the run: it only shows whether a saved setting came through.
  RunPoolsim(whole.path, "--set reapRange=30 --cycles=4034 --trace=run.trace --save=END");
  RunPoolsim(parted.path, "--set reapRange=30 --cycles=2017 --trace=first.trace --save=MID");

  // Setting what the save holds already is no change: the branch is the uninterrupted run.
  RunPoolsim(parted.path, "--load=MID --set banker=0 --set reapRange=30 --cycles=4034 --trace=same.trace --save=END");
  ExpectTheWholeRun(whole.path, parted.path, "same.trace");

  RunPoolsim(parted.path,
             "--load=MID --set banker=1 --set rayRate=50 --cycles=4034 --trace=changed.trace "
             "--summary=changed.json");
  const nlohmann::json changed = nlohmann::json::parse(ReadFile(parted.path / "changed.json"));
  EXPECT_EQ(changed["settings"]["banker"], 1);
  EXPECT_EQ(changed["settings"]["rayRate"], 50);
  EXPECT_EQ(changed["settings"]["reapRange"], 30);
  EXPECT_EQ(changed["cycleCount"], 4034);
  EXPECT_GT(changed["banked"], 0);
  EXPECT_FALSE(FilesBelow(parted.path / "BANK").empty());
  const std::vector<std::string> same = Lines(ReadFile(parted.path / "same.trace"));
  const std::vector<std::string> other = Lines(ReadFile(parted.path / "changed.trace"));
  ASSERT_EQ(other.size(), same.size());
  EXPECT_NE(other.back(), same.back());
}

// Replicates branch from one save by --reseed: one value, one future; another value, another.
// --seed with --load is only the state start-up ran with: the load replaces it before any cycle.
TEST(BranchedRun, ReseedGivesEachValueItsOwnFuture) {
  ScratchDirectory dir;
  CopyAncestors(dir.path, oneEndedPair);
  RunPoolsim(dir.path, "--cycles=500 --save=MID");
  const auto branch = [&dir](const std::string& name, const std::string& arguments) {
    const ProgramRun run =
        RunIn(dir.path, poolsim,
              "--display=none --clock=\"1993-07-04 14:05:00\" --load=MID --cycles=1000 --trace=" + name +
                  ".trace --summary=" + name + ".json " + arguments);
    EXPECT_EQ(run.exitCode, 0) << arguments << "\n" << run.err;
    return ReadFile(dir.path / (name + ".trace"));
  };
  const std::string plain = branch("plain", "--seed=31");
  const std::string five = branch("five", "--seed=31 --reseed=5");
  EXPECT_TRUE(branch("otherSeed", "--seed=99") == plain);
  EXPECT_TRUE(branch("fiveAgain", "--seed=99 --reseed=5") == five);
  EXPECT_FALSE(five == plain);
  EXPECT_FALSE(branch("six", "--seed=31 --reseed=6") == five);

  const nlohmann::json fiveSummary = nlohmann::json::parse(ReadFile(dir.path / "five.json"));
  EXPECT_EQ(fiveSummary["seed"], 31);
  EXPECT_EQ(fiveSummary["reseed"], 5);
  EXPECT_TRUE(nlohmann::json::parse(ReadFile(dir.path / "plain.json"))["reseed"].is_null());
}

}  // namespace
}  // namespace poolsim::testing
