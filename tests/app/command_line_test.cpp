// poolsim run as a user runs it: start-up, the self-test, exit codes and console texts.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "run_poolsim.h"

namespace poolsim::testing {
namespace {

// Starts the program with one command line per run and checks the exit code and the texts on
// standard output and standard error. Each run gets a fresh scratch directory holding only the
// files the test puts there, so a missing genome or a bad option is the one thing that can explain
// the outcome. No seed or clock is pinned, since no results of a simulation are compared.
const std::filesystem::path poolsim = BuiltProgram("poolsim");

TEST(AddressSelfTest, PassesInAnEmptyDirectoryInAnyCase) {
  for (const char* word : {"ADDRTEST", "addrtest", "AddrTest"}) {
    ScratchDirectory dir;
    const ProgramRun run = RunIn(dir.path, poolsim, word);
    EXPECT_EQ(run.exitCode, 0) << word;
    // A search backwards from position 0 can only match there, so this text must open the output.
    EXPECT_EQ(run.out.rfind("Clearing Pool...\n", 0), 0u) << run.out.substr(0, 40);
    EXPECT_NE(run.out.find("Checking 15981      \r"), std::string::npos);
    EXPECT_NE(run.out.find("Checking 16019      \r"), std::string::npos);
    EXPECT_EQ(run.out.find("Error!"), std::string::npos);
  }
}

TEST(AddressSelfTest, OnlyTheFirstArgumentSelectsIt) {
  ScratchDirectory dir;
  // The word comes third here, and must be refused rather than start the self-test.
  const ProgramRun run = RunIn(dir.path, poolsim, "--display=none --cycles=0 ADDRTEST");
  EXPECT_NE(run.exitCode, 0);
  EXPECT_EQ(run.out.find("Clearing Pool..."), std::string::npos);
}

TEST(StartUp, WithoutGenomeFilesSaysSoAndExitsWithOne) {
  ScratchDirectory dir;
  const ProgramRun run = RunIn(dir.path, poolsim, "--display=none --cycles=0");
  EXPECT_EQ(run.exitCode, 1);
  // Compares the whole output: nothing else may be printed, and the message goes to standard
  // output.
  EXPECT_EQ(run.out, "\nError: No initial cells found.\n");
}

TEST(StartUp, LoadsAGenomeAndEchoesEveryLine) {
  ScratchDirectory dir;
  // Covers what the echo strips: the remark shrinks to its semicolon, and the indentation, the
  // second word and the carriage return disappear.
  WriteFile(dir.path / "Cell.2", "; a remark line\r\nNOP\r\n  mov_ax_bx  copy\r\n");
  std::filesystem::copy_file(std::filesystem::path(POOLSIM_SOURCE_DIR) / "data/helix.img", dir.path / "helix.img");
  const ProgramRun run = RunIn(dir.path, poolsim, "--display=none --cycles=0");
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out.rfind(";\nNOP\nmov_ax_bx\n", 0), 0u) << run.out;
}

TEST(CommandLine, RefusesWhatItCannotDo) {
  struct Case {
    const char* arguments;
    const char* errorPart;
  };
  const Case cases[] = {
      {"--display=none", "--cycles"},
      {"--display=none --cycles=2147483648", "--cycles"},
      {"--display=none --cycles=-1", "--cycles"},
      {"--display=none --cycles=0 --set noSuchSetting=1", "noSuchSetting"},
      {"--display=none --cycles=0 --set errorRate", "NAME=VALUE"},
      {"--display=none --cycles=0 --seed=12x", "--seed"},
      {"--display=none --cycles=0 --reseed=5", "--reseed replaces the random state of a --load"},
      {"--display=none --cycles=0 --load=RUN --reseed=5x", "--reseed"},
      {"--display=none --cycles=0 --clock=yesterday", "--clock"},
      {"--display=sideways", "display"},
      {"--display=window --keys=Cell.1 --cycles=1", "--keys"},
      {"--display=terminal --keys=Cell.1 --cycles=1", "--keys"},
      {"--display=none --cycles=0 --frozen-after=-1", "--frozen-after"},
      {"--display=none --cycles=0 --frozen-after=0 --stop-when-frozen", "--stop-when-frozen"},
      {"--display=none --keys=Cell.1 --max-cps=50", "--max-cps"},
      {"--display=none --cycles=1 --max-cps=0", "--max-cps"},
      {"--display=none --cycles=1 --max-cps=fast", "--max-cps"},
  };
  for (const Case& c : cases) {
    ScratchDirectory dir;
    WriteFile(dir.path / "Cell.1", "NOP\n");
    const ProgramRun run = RunIn(dir.path, poolsim, c.arguments);
    EXPECT_EQ(run.exitCode, 2) << c.arguments;
    EXPECT_NE(run.err.find(c.errorPart), std::string::npos) << c.arguments << ": " << run.err;
  }
}

// A value the setting cannot hold stops the program before start-up: no genome is echoed, nothing
// runs and nothing is saved.
TEST(CommandLine, SetRefusesAValueTheSettingCannotHold) {
  for (const std::string setting : {"errorRate=abc", "errorRate=-5", "errorRate=65536", "banker=2", "reapRange=300"}) {
    ScratchDirectory dir;
    CopyAncestors(dir.path, oneEndedPair);
    const ProgramRun run = RunIn(dir.path, poolsim, "--display=none --cycles=5 --save=RUN --set " + setting);
    EXPECT_EQ(run.exitCode, 2) << setting;
    const std::string name = setting.substr(0, setting.find('='));
    EXPECT_EQ(run.err.rfind("poolsim: --set " + setting + ": " + name + " takes ", 0), 0u) << run.err;
    EXPECT_EQ(run.out, "") << setting;
    EXPECT_FALSE(std::filesystem::exists(dir.path / "RUN.sv3")) << setting;
  }
}

// An output that could not be written is refused before the first cycle, not found out after the
// last one: a bad command line, with nothing run and nothing created.
TEST(CommandLine, RefusesAnOutputPathBeforeTheFirstCycle) {
  struct Case {
    const char* arguments;
    const char* error;
  };
  const Case cases[] = {
      {"--save=/nonexistent/x", "--save=/nonexistent/x: cannot write /nonexistent/x.sv1: No such file or directory"},
      {"--save=PLAIN/S", "--save=PLAIN/S: cannot write PLAIN/S.sv1: Not a directory"},
      {"--save=S", "--save=S: cannot write S.svx: Is a directory"},
      {"--stats=f --abundance=f", "--stats=f and --abundance=f would both write f"},
      {"--save=s --stats=s.sv3", "--save=s and --stats=s.sv3 would both write s.sv3"},
      {"--snapshot=/nonexistent/p.png",
       "--snapshot=/nonexistent/p.png: cannot write /nonexistent/p.png: No such file or directory"},
  };
  for (const Case& c : cases) {
    ScratchDirectory dir;
    CopyAncestors(dir.path, oneEndedPair);
    WriteFile(dir.path / "PLAIN", "not a directory");
    std::filesystem::create_directory(dir.path / "S.svx");
    const std::vector<std::string> before = FilesIn(dir.path);

    const ProgramRun run = RunIn(dir.path, poolsim, std::string("--display=none --cycles=20 ") + c.arguments);
    EXPECT_EQ(run.exitCode, 2) << c.arguments;
    EXPECT_EQ(run.err, std::string("poolsim: ") + c.error + "\n");
    EXPECT_EQ(run.out, "") << "refused before the genomes are read: " << c.arguments;
    EXPECT_EQ(FilesIn(dir.path), before) << c.arguments;
  }
}

TEST(CommandLine, HelpListsTheOptions) {
  ScratchDirectory dir;
  const ProgramRun run = RunIn(dir.path, poolsim, "--help");
  EXPECT_EQ(run.exitCode, 0);
  for (const char* option :
       {"--display", "--cycles",   "--seed",  "--reseed",    "--set",           "--load",         "--save",
        "--keys",    "--clock",    "--stats", "--abundance", "--summary",       "--frozen-after", "--stop-when-frozen",
        "--quiet",   "--snapshot", "--trace", "--max-cps",   "reaperThreshold", "ADDRTEST",       "Exit codes"}) {
    EXPECT_NE(run.out.find(option), std::string::npos) << option;
  }
}

}  // namespace
}  // namespace poolsim::testing
