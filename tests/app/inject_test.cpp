// poolsim --inject: a genome placed before the first cycle where the genotype viewer's inject key
// places it, a run with injections that continues exactly from its save, and the genomes that
// cannot be injected.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <string>

#include "run_poolsim.h"

namespace poolsim::testing {
namespace {

namespace fs = std::filesystem;

const fs::path poolsim = BuiltProgram("poolsim");
const std::string fixedRun = "--display=none --seed=31 --clock=\"1993-07-04 14:05:00\" ";

ProgramRun Poolsim(const fs::path& dir, const std::string& arguments) {
  ProgramRun run = RunIn(dir, poolsim, fixedRun + arguments);
  EXPECT_EQ(run.exitCode, 0) << arguments << "\n" << run.err;
  return run;
}

// A run of the shipped pair saved at cycle 1500 as base, with its bank, which holds the host.
void BankOfTheHost(const fs::path& dir) {
  CopyAncestors(dir, shippedPair);
  Poolsim(dir, "--cycles=1500 --set banker=1 --save=base --quiet");
  ASSERT_TRUE(fs::is_regular_file(dir / "BANK/G0023/G0023.AAA"));
}

nlohmann::json Summary(const fs::path& file) { return nlohmann::json::parse(ReadFile(file)); }

TEST(Inject, PlacesTheGenomeAsTheOperatorsInjectKeyDoes) {
  // The operator's keys are served at the end of a cycle, so the key script's injection at the end
  // of cycle 1501 and --inject before the first cycle of a run loaded at 1501 are the same moment:
  // both runs must go on to the same files, banks included.
  ScratchDirectory ui, cli;
  for (const fs::path& dir : {ui.path, cli.path}) BankOfTheHost(dir);
  WriteFile(ui.path / "inject.keys",
            "key m\n"
            "key ~\n"
            "type 0023aaa\n"
            "key Enter\n"
            "key I\n"
            "key Y\n"
            "key Q\n"
            "key Q\n");
  Poolsim(ui.path, "--load=base --keys=inject.keys --cycles=1800 --save=end --quiet");
  Poolsim(cli.path, "--load=base --cycles=1501 --save=at1501 --quiet");
  const ProgramRun run = Poolsim(cli.path, "--load=at1501 --inject=BANK/G0023/G0023.AAA --cycles=1800 --save=end "
                                           "--summary=summary.json");
  EXPECT_NE(run.out.find("Injected 0023AAA (23 words) from BANK/G0023/G0023.AAA at "), std::string::npos) << run.out;

  for (const char* ext : {".sv1", ".sv2", ".sv3", ".svx"}) {
    EXPECT_TRUE(ReadFile(ui.path / ("end" + std::string(ext))) == ReadFile(cli.path / ("end" + std::string(ext))))
        << ext;
  }
  EXPECT_EQ(FilesIn(ui.path / "BANK/G0023"), FilesIn(cli.path / "BANK/G0023"));
  const nlohmann::json injected = Summary(cli.path / "summary.json")["injections"];
  ASSERT_EQ(injected.size(), 1u);
  EXPECT_EQ(injected[0]["name"], "0023AAA");
  EXPECT_EQ(injected[0]["length"], 23);
  EXPECT_GT(injected[0]["slot"].get<int>(), 0);
}

TEST(Inject, ARunWithInjectionsGoesOnExactlyFromItsSave) {
  ScratchDirectory dir;
  BankOfTheHost(dir.path);
  const std::string injections = "--inject=Cell.2 --inject=base@3 --inject=BANK/G0023/G0023.AAA ";
  Poolsim(dir.path, "--load=base " + injections + "--cycles=1900 --save=mid --quiet");
  Poolsim(dir.path, "--load=mid --cycles=2300 --save=split --quiet");
  Poolsim(dir.path, "--load=base " + injections + "--cycles=2300 --save=whole --quiet");
  for (const char* ext : {".sv1", ".sv2", ".sv3", ".svx"}) {
    EXPECT_TRUE(ReadFile(dir.path / ("split" + std::string(ext))) == ReadFile(dir.path / ("whole" + std::string(ext))))
        << ext;
  }
  // And the same injections again give the same run.
  Poolsim(dir.path, "--load=base " + injections + "--cycles=2300 --save=again --quiet");
  EXPECT_TRUE(ReadFile(dir.path / "again.sv1") == ReadFile(dir.path / "whole.sv1"));
}

TEST(Inject, GenomesThatCannotBeInjected) {
  ScratchDirectory dir;
  CopyAncestors(dir.path, shippedPair);
  WriteFile(dir.path / "two.txt", "NOP\nNOP\n");
  struct Case {
    std::string argument;
    std::string message;
  };
  const Case refused[] = {
      {"missing.txt", "poolsim: --inject: missing.txt: no such file\n"},
      {"two.txt", "poolsim: --inject=two.txt: a genome of 2 words; only one of 3..4096 words can be injected\n"},
      {"nosave@5", "poolsim: --inject: nosave"},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.argument);
    // The first genome is good: nothing is placed or run before every one has been read.
    const ProgramRun run =
        RunIn(dir.path, poolsim, fixedRun + "--cycles=10 --save=out --inject=Cell.2 --inject=" + c.argument);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err.substr(0, c.message.size()), c.message) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_FALSE(fs::exists(dir.path / "out.sv1"));
  }

  // A pool without room for a genome refuses it, says so and runs on; the summary tells which
  // genomes got a cell. A genome of 4096 words needs three times its length free.
  std::string longest;
  for (int i = 0; i < 4096; ++i) longest += "NOP\n";
  WriteFile(dir.path / "long.txt", longest);
  std::string many;
  for (int i = 0; i < 7; ++i) many += " --inject=long.txt";
  const ProgramRun run = Poolsim(dir.path, "--cycles=10 --quiet --summary=summary.json" + many);
  EXPECT_NE(run.err.find("poolsim: --inject=long.txt (4096---, 4096 words): no room in the pool; not injected"),
            std::string::npos)
      << run.err;
  int placed = 0;
  const nlohmann::json summary = Summary(dir.path / "summary.json");
  for (const nlohmann::json& injection : summary["injections"]) {
    const int slot = injection["slot"];
    placed += slot != 0;
    EXPECT_EQ(slot == 0, injection["address"].is_null());
  }
  EXPECT_EQ(placed, 5);
}

}  // namespace
}  // namespace poolsim::testing
