// The ancestor sets shipped under data/ancestors: each loads into poolsim whole, and the lab gives
// each genome the verdict that the README promises for it; data/ itself ships one of them.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "files.h"
#include "run_poolsim.h"
#include "scratch_directory.h"

namespace poolsim::poollab {
namespace {

using testing::RunIn;

const std::filesystem::path sets = std::filesystem::path(POOLSIM_SOURCE_DIR) / "data" / "ancestors";

struct Verdict {
  std::string genome;
  std::string host;  // empty: tested alone
  std::string verdict;
};

struct AncestorSet {
  std::string name;
  std::vector<int> lengths;  // Cell.1, then Cell.2 if the set has one
  std::vector<Verdict> verdicts;
};

const std::vector<AncestorSet> claimed = {
    {"one-ended-pair", {23, 17}, {{"Cell.1", "", "replicator"}, {"Cell.2", "", "replicator"}}},
    {"long", {47}, {{"Cell.1", "", "replicator"}}},
    {"host-parasite",
     {23, 21},
     {{"Cell.1", "", "replicator"}, {"Cell.2", "", "sterile"}, {"Cell.2", "Cell.1", "parasite"}}},
    {"two-ended", {23}, {{"Cell.1", "", "replicator"}}},
    {"two-ended-long", {32}, {{"Cell.1", "", "replicator"}}},
    {"two-ended-host-parasite",
     {23, 20},
     {{"Cell.1", "", "replicator"}, {"Cell.2", "", "sterile"}, {"Cell.2", "Cell.1", "parasite"}}},
};

TEST(AncestorSetsTest, EveryShippedSetIsClaimed) {
  std::set<std::string> shipped;
  for (const auto& entry : std::filesystem::directory_iterator(sets)) shipped.insert(entry.path().filename().string());
  std::set<std::string> named;
  for (const AncestorSet& set : claimed) named.insert(set.name);
  EXPECT_EQ(shipped, named) << "each set under data/ancestors needs its verdicts here, its row in the README and "
                               "its paragraph in docs/ancestor-sets.md";
}

TEST(AncestorSetsTest, EachSetLoadsWholeAndBreedsAsClaimed) {
  for (const AncestorSet& set : claimed) {
    SCOPED_TRACE(set.name);
    testing::ScratchDirectory scratch;
    for (const auto& entry : std::filesystem::directory_iterator(sets / set.name))
      std::filesystem::copy_file(entry.path(), scratch.path / entry.path().filename());
    ASSERT_EQ(std::filesystem::exists(scratch.path / "Cell.2"), set.lengths.size() == 2);
    // A set is copied into a run directory whole, so its splash picture must not lag behind data/'s.
    EXPECT_EQ(testing::ReadFile(scratch.path / "helix.img"), testing::ReadFile(sets.parent_path() / "helix.img"));

    // Every word of every file is in the pool: no line of a genome was skipped as no mnemonic.
    const testing::ProgramRun load =
        RunIn(scratch.path, testing::BuiltProgram("poolsim"), "--display=none --cycles=0 --quiet --summary=s.json");
    ASSERT_EQ(load.exitCode, 0) << load.err;
    int words = 0;
    for (int length : set.lengths) words += length;
    const std::string summary = testing::ReadFile(scratch.path / "s.json");
    EXPECT_NE(summary.find("\"liveCells\": " + std::to_string(set.lengths.size()) + ","), std::string::npos) << summary;
    EXPECT_NE(summary.find("\"memSpace\": " + std::to_string(words) + ","), std::string::npos) << summary;

    for (const Verdict& claim : set.verdicts) {
      const std::string arguments =
          "test " + claim.genome + (claim.host.empty() ? "" : " --host " + claim.host) + " --json";
      const testing::ProgramRun run = RunIn(scratch.path, testing::BuiltProgram("poollab"), arguments);
      ASSERT_EQ(run.exitCode, 0) << arguments << ": " << run.err;
      EXPECT_NE(run.out.find("\"verdict\":\"" + claim.verdict + "\""), std::string::npos)
          << arguments << ": " << run.out;
    }
  }
}

// data/ ships the two-ended host and its parasite, where make run and a new user start, so what is
// claimed for that set above (the host replicates, the parasite breeds true only beside it) holds
// for what data/ ships. bankreport's default root counts on its 23-word Cell.1.
TEST(AncestorSetsTest, TheShippedPairIsTheTwoEndedHostAndParasite) {
  for (const char* name : {"Cell.1", "Cell.2", "helix.img"}) {
    EXPECT_EQ(testing::ReadFile(sets.parent_path() / name), testing::ReadFile(sets / "two-ended-host-parasite" / name))
        << name;
  }
}

// The two-ended host resists its parasite: once the host's loop has copied the parasite, the parasite
// runs on into the host's own measuring and from then on makes 23-word hosts. Its line alone makes
// only its own 20 words; beside the host both lengths come from it.
TEST(AncestorSetsTest, TheTwoEndedParasiteEndsUpCopyingItsHost) {
  testing::ScratchDirectory scratch;
  for (const char* name : {"Cell.1", "Cell.2"})
    std::filesystem::copy_file(sets / "two-ended-host-parasite" / name, scratch.path / name);
  const testing::ProgramRun run =
      RunIn(scratch.path, testing::BuiltProgram("poollab"), "test Cell.2 --host Cell.1 --json");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const std::size_t withHost = run.out.find("\"withHost\"");
  ASSERT_NE(withHost, std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("\"23\":"), run.out.find("\"23\":", withHost)) << "no 23-word daughter alone: " << run.out;
  EXPECT_NE(run.out.find("\"20\":", withHost), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("\"23\":", withHost), std::string::npos) << run.out;
}

}  // namespace
}  // namespace poolsim::poollab
