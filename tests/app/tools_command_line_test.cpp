// bankreport and slicetab run as a user runs them: --help and --version only print, and a
// command line a tool does not take is refused in one line before it reads or writes anything.
#include <gtest/gtest.h>

#include <vector>

#include "run_poolsim.h"

namespace poolsim::testing {
namespace {

namespace fs = std::filesystem;

struct Case {
  const char* arguments;  // as typed at the shell
  int exitCode;
  std::vector<std::string> outParts;  // each must appear on standard output
  std::string err;                    // standard error, whole
};

// Every program of the build carries the version poolsim reports.
std::string BuildVersion() {
  ScratchDirectory dir;
  const ProgramRun run = RunIn(dir.path, BuiltProgram("poolsim"), "--version");
  EXPECT_EQ(run.out.rfind("poolsim ", 0), 0u) << run.out;
  return run.out.substr(run.out.find(' ') + 1);
}

// Runs each case in an empty directory, where the tool would otherwise leave its reports.
void ExpectCases(const fs::path& program, const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    ScratchDirectory dir;
    const ProgramRun run = RunIn(dir.path, program, c.arguments);
    EXPECT_EQ(run.exitCode, c.exitCode) << c.arguments;
    EXPECT_EQ(run.err, c.err) << c.arguments;
    if (c.outParts.empty()) {
      EXPECT_EQ(run.out, "") << c.arguments;
    }
    for (const std::string& part : c.outParts) {
      EXPECT_NE(run.out.find(part), std::string::npos) << c.arguments << " lacks " << part << ":\n"
                                                       << run.out.substr(0, 400);
    }
    EXPECT_TRUE(fs::is_empty(dir.path)) << c.arguments << " wrote " << fs::directory_iterator(dir.path)->path();
  }
}

TEST(BankreportCommandLine, HelpAndVersionOnlyPrintAndBadArgumentsAreRefused) {
  const std::vector<std::string> help = {"Usage: bankreport [ROOT-LENGTH]",
                                         "lineage.txt",
                                         "populate.txt",
                                         "order.txt",
                                         "default 23",
                                         "--version",
                                         "Exit codes"};
  const std::string length = "bankreport: the root length must be a number of 1 to 4 digits, not ";
  const std::string unknown = "bankreport: unknown option ";
  const std::string takes = " (bankreport --help shows what it takes)\n";
  ExpectCases(
      BuiltProgram("bankreport"),
      {
          {"--help", 0, help, ""},
          {"23 --help", 0, help, ""},
          {"--version", 0, {"bankreport " + BuildVersion()}, ""},
          {"-x", 2, {}, unknown + "\"-x\"" + takes},
          {"--root=5", 2, {}, unknown + "\"--root=5\"" + takes},
          {"abc", 2, {}, length + "\"abc\"\n"},
          {"12345", 2, {}, length + "\"12345\"\n"},
          {"-5", 2, {}, length + "\"-5\"\n"},
          {"''", 2, {}, length + "\"\"\n"},
          {"23 extra", 2, {}, "bankreport: unexpected argument \"extra\": bankreport takes one root length at most\n"},
      });
}

TEST(SlicetabCommandLine, HelpAndVersionOnlyPrintAndArgumentsAreRefused) {
  const std::vector<std::string> help = {"Usage: slicetab", "4086",      "every 20 rows",
                                         "Q ends it",       "--version", "Exit codes"};
  // Standard input is /dev/null: a tool that went on to the table would print all its rows.
  ExpectCases(BuiltProgram("slicetab"),
              {
                  {"--help", 0, help, ""},
                  {"--version", 0, {"slicetab " + BuildVersion()}, ""},
                  {"-x", 2, {}, "slicetab: unknown option \"-x\" (slicetab --help shows what it takes)\n"},
                  {"q", 2, {}, "slicetab: unexpected argument \"q\": slicetab takes no arguments\n"},
                  {"20", 2, {}, "slicetab: unexpected argument \"20\": slicetab takes no arguments\n"},
              });
}

}  // namespace
}  // namespace poolsim::testing
