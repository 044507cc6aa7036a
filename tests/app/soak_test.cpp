// A long run with everything that writes files on: the one-ended pair, the gene bank, and an
// automatic save after every cycle. The last automatic save must load and the run carry on from
// it, with the bank continued and nothing written before changed; in the sanitizer build this is
// also the test that thousands of saves and bankings leak nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "genomes/genotype_header.h"
#include "genomes/save_load.h"
#include "run_poolsim.h"

namespace poolsim::testing {
namespace {

namespace fs = std::filesystem;

const fs::path poolsim = BuiltProgram("poolsim");
// The fixed clock names the automatic save: "Auto", the day and the hour.
const std::string soakRun =
    "--display=none --seed=11 --clock=\"1993-07-04 14:05:00\" --set banker=1 "
    "--set autoSave=1 --set autoSavePeriod=0";
const char* const autoSave = "Auto0414";

std::map<std::string, std::string> BankFiles(const fs::path& bank) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(bank)) {
    if (entry.is_regular_file()) files[fs::relative(entry.path(), bank).string()] = ReadFile(entry.path());
  }
  return files;
}

int32_t SavedCycle(const fs::path& base) {
  auto world = std::make_unique<engine::World>();
  const genomes::LoadResult loaded = genomes::LoadSystem(*world, base.string());
  EXPECT_EQ(loaded.outcome, genomes::LoadOutcome::loaded) << loaded.message;
  return world->counters.cycleCount;
}

TEST(Soak, EveryCycleSavedAndBankedThenTheLastSaveLoadsAndTheRunGoesOn) {
  ScratchDirectory dir;
  CopyAncestors(dir.path, oneEndedPair);

  const ProgramRun first = RunIn(dir.path, poolsim, soakRun + " --cycles=3000");
  ASSERT_EQ(first.exitCode, 0) << first.err;
  EXPECT_EQ(first.err, "");
  EXPECT_EQ(SavedCycle(dir.path / autoSave), 3000) << "the automatic save of the last cycle";
  const std::map<std::string, std::string> banked = BankFiles(dir.path / "BANK");
  ASSERT_FALSE(banked.empty()) << "the ancestors' offspring are banked";

  const ProgramRun second = RunIn(dir.path, poolsim, soakRun + " --load=" + autoSave + " --cycles=4000 --trace=t.txt");
  ASSERT_EQ(second.exitCode, 0) << second.err;
  EXPECT_EQ(second.err, "");
  const std::string trace = ReadFile(dir.path / "t.txt");
  EXPECT_EQ(trace.substr(0, 5), "3001 ") << "the run goes on from the save";
  EXPECT_EQ(SavedCycle(dir.path / autoSave), 4000);

  // The bank carries on: every genotype banked before is there as it was, and every file is a
  // whole genotype of the length its name gives.
  const std::map<std::string, std::string> after = BankFiles(dir.path / "BANK");
  for (const auto& [name, bytes] : banked) {
    ASSERT_TRUE(after.count(name)) << name;
    EXPECT_TRUE(after.at(name) == bytes) << name << " changed";
  }
  for (const auto& [name, bytes] : after) {
    ASSERT_GE(bytes.size(), 128u) << name;
    const genomes::GenotypeHeader header =
        genomes::DecodeGenotypeHeader(reinterpret_cast<const uint8_t*>(bytes.data()));
    const std::string fileName = fs::path(name).filename().string();  // G0023.AAB
    EXPECT_EQ("G" + header.name.substr(0, 4) + "." + header.name.substr(4), fileName);
    EXPECT_EQ(bytes.size(), 128u + 2u * std::stoul(header.name.substr(0, 4))) << name;
  }
}

}  // namespace
}  // namespace poolsim::testing
