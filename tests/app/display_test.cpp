// Which display a run gets when no terminal is there: the tests run with standard input from
// /dev/null and standard output into a pipe.
#include <gtest/gtest.h>

#include "run_poolsim.h"

namespace poolsim::testing {
namespace {

const std::filesystem::path poolsim = BuiltProgram("poolsim");

TEST(Display, TerminalAskedForWithoutOneFailsBeforeAnyCycle) {
  ScratchDirectory dir;
  WriteFile(dir.path / "Cell.1", "NOP\n");
  const ProgramRun run = RunIn(dir.path, poolsim, "--display=terminal --cycles=5 --save=RUN");
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.out.find("VGA: the terminal display cannot be opened: standard input is not a terminal\n"),
            std::string::npos)
      << run.out;
  EXPECT_FALSE(std::filesystem::exists(dir.path / "RUN.sv3")) << "nothing is saved";
}

TEST(Display, AutomaticWithoutTerminalRunsHeadless) {
  ScratchDirectory dir;
  WriteFile(dir.path / "Cell.1", "NOP\n");
  std::filesystem::copy_file(std::filesystem::path(POOLSIM_SOURCE_DIR) / "data/helix.img", dir.path / "helix.img");
  const ProgramRun run = RunIn(dir.path, poolsim, "--display=auto --cycles=2 --save=RUN");
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_TRUE(std::filesystem::exists(dir.path / "RUN.sv3"));
}

}  // namespace
}  // namespace poolsim::testing
