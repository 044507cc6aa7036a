// poolsim against faults of its files: a refused load and a save that cannot be written end the
// run with one line on standard error naming the file, and leave the earlier save as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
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

std::vector<std::string> FilesIn(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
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
// the system's description and the error number, which is also the exit code.
TEST(FileFaults, ASaveThatCannotBeWrittenEndsWithTheErrorAndKeepsTheEarlierSave) {
  struct Case {
    const char* what;
    std::string shellBefore;  // run before poolsim in the same shell
    const char* base;
    int errorNumber;
  };
  const Case cases[] = {
      // Room for the console output, not for the 64002-byte pool file; the limit's signal is
      // left at its default, which would end the program.
      {"a file size limit", "ulimit -f 100;", "S", EFBIG},
      {"a file where the directory should be", "", "PLAIN/S", ENOTDIR},
  };
  for (const Case& c : cases) {
    ScratchDirectory dir;
    CopyAncestors(dir.path, oneEndedPair);
    WriteFile(dir.path / "PLAIN", "not a directory");
    ASSERT_EQ(RunIn(dir.path, poolsim, fixedRun + " --cycles=5 --save=S").exitCode, 0);
    const std::vector<std::string> earlier = SaveOf(dir.path / "S");

    const ProgramRun run = RunIn(dir.path, "/bin/sh",
                                 "-c '" + c.shellBefore + " exec \"$0\" \"$@\"' '" + poolsim.string() + "' " + fixedRun +
                                     " --cycles=20 --save=" + c.base);
    EXPECT_EQ(run.exitCode, c.errorNumber) << c.what;
    EXPECT_EQ(run.err, std::string("poolsim: Cannot write ") + c.base + ".sv1: " + std::strerror(c.errorNumber) +
                           " (error " + std::to_string(c.errorNumber) + ")\n")
        << c.what;
    EXPECT_EQ(SaveOf(dir.path / "S"), earlier) << c.what;
    EXPECT_EQ(FilesIn(dir.path),
              (std::vector<std::string>{"Cell.1", "Cell.2", "PLAIN", "S.sv1", "S.sv2", "S.sv3", "S.svx", "helix.img"}))
        << c.what;
  }
}

}  // namespace
}  // namespace poolsim::testing
