// poolsim against faults of its files: a refused load and a save that cannot be written end the
// run with one line on standard error naming the file, and leave the earlier save as it was.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "run_poolsim.h"

namespace poolsim::testing {
namespace {

namespace fs = std::filesystem;

const fs::path poolsim = BuiltProgram("poolsim");
const std::string fixedRun = "--display=none --seed=7 --clock=\"1993-07-04 14:05:00\"";

std::vector<std::string> SaveOf(const fs::path& base) {
  std::vector<std::string> files;
  for (const char* ext : {".sv1", ".sv2", ".sv3", ".svx"}) files.push_back(ReadFile(base.string() + ext));
  return files;
}

bool OneLine(const std::string& text) { return !text.empty() && text.find('\n') == text.size() - 1; }

// Loading and saving the same name: a refused load must not go on to save over the files it
// refused, which may still be put right by hand.
TEST(FileFaults, ARefusedLoadNeverSavesOverTheSaveItRefused) {
  ScratchDirectory dir;
  CopyAncestors(dir.path, oneEndedPair);
  ASSERT_EQ(RunIn(dir.path, poolsim, fixedRun + " --cycles=20 --save=S").exitCode, 0);
  std::string settings = ReadFile(dir.path / "S.sv3");
  WriteFile(dir.path / "S.sv3", settings.substr(0, settings.rfind('\n', settings.size() - 2) + 1));
  const std::vector<std::string> damaged = SaveOf(dir.path / "S");

  const ProgramRun run = RunIn(dir.path, poolsim, fixedRun + " --cycles=40 --load=S --save=S");
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_TRUE(OneLine(run.err)) << run.err;
  EXPECT_NE(run.err.find("S.sv3: 28 lines"), std::string::npos) << run.err;
  EXPECT_EQ(SaveOf(dir.path / "S"), damaged);
  EXPECT_EQ(FilesIn(dir.path),
            (std::vector<std::string>{"Cell.1", "Cell.2", "S.sv1", "S.sv2", "S.sv3", "S.svx", "helix.img"}));
}

// The end-of-run save reports its input/output error as every other one is reported: the file,
// the system's description and the error number. The run's work is lost, and exit code 1 says so
// (the error number would read as another exit code: 2 is a bad command line); the summary is
// still written and names the file.
TEST(FileFaults, ASaveThatCannotBeWrittenEndsWithTheErrorAndKeepsTheEarlierSave) {
  ScratchDirectory dir;
  CopyAncestors(dir.path, oneEndedPair);
  ASSERT_EQ(RunIn(dir.path, poolsim, fixedRun + " --cycles=5 --save=S").exitCode, 0);
  const std::vector<std::string> earlier = SaveOf(dir.path / "S");

  // Room for the console output and the summary, not for the 64002-byte pool file; the limit's
  // signal is left at its default, which would end the program.
  const ProgramRun run = RunIn(dir.path, poolsim, fixedRun + " --cycles=20 --save=S --summary=s.json", "ulimit -f 100");
  EXPECT_EQ(run.exitCode, 1);
  const std::string error = ErrorText(EFBIG);
  EXPECT_EQ(run.err, "poolsim: Cannot write S.sv1: " + error + "\n");
  EXPECT_EQ(SaveOf(dir.path / "S"), earlier);
  EXPECT_EQ(FilesIn(dir.path),
            (std::vector<std::string>{"Cell.1", "Cell.2", "S.sv1", "S.sv2", "S.sv3", "S.svx", "helix.img", "s.json"}));
  const nlohmann::json summary = nlohmann::json::parse(ReadFile(dir.path / "s.json"));
  EXPECT_EQ(summary["failedOutputs"],
            nlohmann::json::parse(R"([{"file": "S.sv1", "error": ")" + error + R"(", "cycle": 20}])"));
}

}  // namespace
}  // namespace poolsim::testing
