// Headless batch runs of the one-ended pair: reproducibility, save and load, refusals, banking.
#include <gtest/gtest.h>

#include <filesystem>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>

#include "engine/startup.h"
#include "engine/world.h"
#include "genomes/save_load.h"
#include "run_poolsim.h"

namespace poolsim::testing {
namespace {

namespace fs = std::filesystem;

// Runs the built program in scratch directories and judges it by its exit code, its console text
// and the files it leaves. RunPoolsim puts the fixed seed and clock before a test's own options
// and expects exit code 0; where a refusal is wanted, the test calls RunIn itself. Each test first
// copies the ancestors into its own directory. In the save and load tests a later run reads what
// an earlier one wrote, so the order of runs matters.
const fs::path poolsim = BuiltProgram("poolsim");
// Seed and clock are both pinned because the tests compare whole files byte by byte. The inner
// quotes keep date and time together as one argument.
const char* const fixedRun = "--display=none --seed=4242 --clock=\"1993-07-04 14:05:00\"";

std::string RunPoolsim(const fs::path& dir, const std::string& arguments) {
  const ProgramRun run = RunIn(dir, poolsim, std::string(fixedRun) + " " + arguments);
  // EXPECT rather than ASSERT, which cannot be used in a function that returns a value; after a
  // failed run the test therefore goes on.
  EXPECT_EQ(run.exitCode, 0) << arguments << "\n" << run.err;
  return run.out;
}

void ExpectSameSave(const fs::path& a, const fs::path& b) {
  for (const char* extension : {".sv1", ".sv2", ".sv3"}) {
    const std::string left = ReadFile(a.string() + extension);
    // Without this check two empty files would pass as equal.
    EXPECT_FALSE(left.empty()) << a << extension;
    // Comparing inside EXPECT_TRUE keeps the binary contents out of the failure message.
    EXPECT_TRUE(left == ReadFile(b.string() + extension)) << a << extension << " differs from " << b << extension;
  }
}

TEST(BatchRun, SameSeedAndClockGiveTheSameFiles) {
  ScratchDirectory dir;
  CopyAncestors(dir.path, oneEndedPair);
  RunPoolsim(dir.path, "--cycles=10000 --save=first");
  RunPoolsim(dir.path, "--cycles=10000 --save=second");
  ExpectSameSave(dir.path / "first", dir.path / "second");
  EXPECT_EQ(ReadFile(dir.path / "first.sv1").size(), 64002u);
  EXPECT_EQ(ReadFile(dir.path / "first.sv2").size(), 131072u);
}

// The limit only sleeps between cycles: a slowed run computes the same run, cycle for cycle.
TEST(BatchRun, ALimitedRateGivesTheSameRun) {
  ScratchDirectory dir;
  CopyAncestors(dir.path, oneEndedPair);
  RunPoolsim(dir.path, "--cycles=300 --save=full --trace=full.trace");
  RunPoolsim(dir.path, "--cycles=300 --save=slow --trace=slow.trace --max-cps=1000");
  ExpectSameSave(dir.path / "full", dir.path / "slow");
  const std::string trace = ReadFile(dir.path / "full.trace");
  EXPECT_FALSE(trace.empty());
  EXPECT_TRUE(trace == ReadFile(dir.path / "slow.trace"));
}

// A save loaded and saved again at once gives back every file. Without its checkpoint it still
// gives back the pool, the counters and the random state, and the same records; the load's age
// sort may then move them to other slots, after which the live slots hold ascending ages.
TEST(BatchRun, ASaveLoadedAtOnceRestoresTheRun) {
  ScratchDirectory dir;
  CopyAncestors(dir.path, oneEndedPair);
  RunPoolsim(dir.path, "--cycles=3005 --save=half");
  RunPoolsim(dir.path, "--load=half --cycles=0 --save=again");
  for (const char* extension : {".sv1", ".sv2", ".sv3", ".svx"}) {
    EXPECT_TRUE(ReadFile(dir.path / ("half" + std::string(extension))) ==
                ReadFile(dir.path / ("again" + std::string(extension))))
        << extension;
  }

  fs::remove(dir.path / "half.svx");
  RunPoolsim(dir.path, "--load=half --cycles=0 --save=again");
  EXPECT_TRUE(ReadFile(dir.path / "half.sv1") == ReadFile(dir.path / "again.sv1"));
  EXPECT_TRUE(ReadFile(dir.path / "half.sv3") == ReadFile(dir.path / "again.sv3"));

  const std::string before = ReadFile(dir.path / "half.sv2");
  const std::string after = ReadFile(dir.path / "again.sv2");
  ASSERT_EQ(before.size(), 131072u);
  ASSERT_EQ(after.size(), 131072u);
  std::multiset<std::string> recordsBefore;
  std::multiset<std::string> recordsAfter;
  int32_t previousAge = INT32_MIN;
  for (size_t offset = 0; offset < after.size(); offset += 64) {
    recordsBefore.insert(before.substr(offset, 64));
    recordsAfter.insert(after.substr(offset, 64));
    if (after[offset + 40] != 0) {
      int32_t age = 0;
      std::memcpy(&age, after.data() + offset + 43, 4);
      EXPECT_LE(previousAge, age) << "slot " << offset / 64 + 1;
      previousAge = age;
    }
  }
  EXPECT_TRUE(recordsBefore == recordsAfter);

  // The loaded run goes on from the saved cycle count.
  RunPoolsim(dir.path, "--load=half --cycles=3100 --save=later");
  const std::string later = ReadFile(dir.path / "later.sv3");
  EXPECT_EQ(later.rfind("3100\r\n", 0), 0u) << later.substr(0, 20);
}

TEST(BatchRun, ADamagedSaveIsRefusedBeforeAnyCycle) {
  ScratchDirectory dir;
  CopyAncestors(dir.path, oneEndedPair);
  RunPoolsim(dir.path, "--cycles=100 --save=good");
  struct Case {
    const char* file;
    std::string contents;
  };
  std::string sv3 = ReadFile(dir.path / "good.sv3");
  const Case cases[] = {
      {".sv1", ReadFile(dir.path / "good.sv1").substr(0, 1000)},
      {".sv2", ReadFile(dir.path / "good.sv2") + "x"},
      {".sv3", sv3.substr(0, sv3.size() / 2)},
      {".sv3", "12x\r\n" + sv3.substr(sv3.find('\n') + 1)},
      {".svx", ReadFile(dir.path / "good.svx").substr(1)},
  };
  for (const Case& c : cases) {
    for (const char* extension : {".sv1", ".sv2", ".sv3", ".svx"}) {
      fs::copy_file(dir.path / ("good" + std::string(extension)), dir.path / ("bad" + std::string(extension)),
                    fs::copy_options::overwrite_existing);
    }
    WriteFile(dir.path / ("bad" + std::string(c.file)), c.contents);
    const ProgramRun run = RunIn(dir.path, poolsim, std::string(fixedRun) + " --load=bad --cycles=200 --save=after");
    EXPECT_NE(run.exitCode, 0) << c.file;
    EXPECT_NE(run.err.find("bad" + std::string(c.file)), std::string::npos) << run.err;
    EXPECT_FALSE(fs::exists(dir.path / "after.sv1")) << "a refused load must not run or save";
  }
  const ProgramRun missing = RunIn(dir.path, poolsim, std::string(fixedRun) + " --load=nothing --cycles=1");
  EXPECT_NE(missing.exitCode, 0);
  EXPECT_NE(missing.err.find("nothing"), std::string::npos) << missing.err;
}

TEST(BatchRun, TraceAndStatsDescribeEveryCycle) {
  ScratchDirectory dir;
  CopyAncestors(dir.path, oneEndedPair);
  const std::string out = RunPoolsim(dir.path, "--cycles=250 --trace=run.trace --stats=run.csv --stats-every=50");
  std::istringstream trace(ReadFile(dir.path / "run.trace"));
  std::string line;
  int lines = 0;
  while (std::getline(trace, line)) {
    ++lines;
    std::istringstream fields(line);
    long cycle = 0;
    fields >> cycle;
    EXPECT_EQ(cycle, lines);
    int count = 1;
    std::string field;
    while (fields >> field) ++count;
    EXPECT_EQ(count, 8) << line;
    EXPECT_EQ(field.size(), 8u) << "the pool CRC is 8 hex digits: " << line;
  }
  EXPECT_EQ(lines, 250);
  const std::string stats = ReadFile(dir.path / "run.csv");
  EXPECT_EQ(stats.rfind("cycle,population,memSpace,instructions,", 0), 0u) << stats;
  EXPECT_NE(stats.find("\n250,"), std::string::npos) << stats;
  EXPECT_NE(out.find("250 cycles"), std::string::npos) << out;
}

// A save from elsewhere may hold live records whose genome starts anywhere up to 65535 or runs past
// the pool's end. The statistics read such a genome as the engine does, address by wrapped
// address: slot 1 starts at 60000 (the words of 28000 on), slot 2 runs from 31990 round to 9 and
// holds the same 20 words as slot 3 at 100. Three cells of two genomes, and nothing read beyond
// the pool.
TEST(BatchRun, StatisticsReadGenomesThatStartBeyondOrRunPastThePool) {
  ScratchDirectory dir;
  CopyAncestors(dir.path, oneEndedPair);
  auto world = std::make_unique<engine::World>();
  engine::SetDefaults(*world, 0);
  // No cosmic ray and no execution error can change a word in the one cycle run.
  world->settings.rayRate = 65535;
  world->settings.errorRate = 32767;
  const auto place = [&](uint16_t slot, uint16_t start, uint16_t length, int16_t firstWord) {
    engine::Cell& cell = world->cells[slot];
    cell.alive = 1;
    cell.start = start;
    cell.ip = start;
    cell.length = length;
    cell.color = 1;
    // NOP words that differ in their register fields.
    for (int i = 0; i < length; ++i) world->pool[(start + i) % engine::poolSize] = static_cast<int16_t>(firstWord + i);
  };
  place(1, 60000, 30, 100);
  place(2, 31990, 20, 1);
  place(3, 100, 20, 1);
  world->counters.memSpace = 70;
  const genomes::SaveResult saved = genomes::SaveSystem(*world, (dir.path / "odd").string(), common::Clock{});
  ASSERT_TRUE(saved.ok) << saved.message;

  RunPoolsim(dir.path, "--load=odd --cycles=1 --stats=odd.csv --stats-every=1");
  const std::string stats = ReadFile(dir.path / "odd.csv");
  const std::string row = stats.substr(stats.find('\n') + 1);
  // meanLength, minLength, maxLength, genotypes, dominantCount, dominantLength
  EXPECT_EQ(row.find("1,3,70,3,23.33,20,30,2,2,20,"), 0u) << stats;
}

TEST(BatchRun, TheBankOfALongRunIsWhole) {
  ScratchDirectory dir;
  CopyAncestors(dir.path, oneEndedPair);
  RunPoolsim(dir.path, "--cycles=20000 --set banker=1");
  const fs::path bank = dir.path / "BANK";
  ASSERT_TRUE(fs::is_directory(bank));
  std::set<std::string> names;
  std::vector<std::pair<fs::path, std::string>> parents;
  for (const auto& lengthDir : fs::directory_iterator(bank)) {
    for (const auto& file : fs::directory_iterator(lengthDir.path())) {
      const std::string bytes = ReadFile(file.path());
      ASSERT_GE(bytes.size(), 128u) << file.path();
      const std::string name = bytes.substr(1, static_cast<unsigned char>(bytes[0]));
      const int length = std::stoi(name.substr(0, 4));
      EXPECT_EQ(bytes.size(), 128u + 2u * length) << file.path();
      EXPECT_EQ("G" + name.substr(0, 4) + "." + name.substr(4), file.path().filename().string());
      names.insert(name);
      parents.emplace_back(file.path(), bytes.substr(9, static_cast<unsigned char>(bytes[8])));
    }
  }
  ASSERT_FALSE(names.empty());
  for (const auto& [file, parent] : parents) {
    const bool dashed = parent.size() == 7 && parent.substr(4) == "---";
    EXPECT_TRUE(dashed || names.count(parent) == 1) << file << " has the unknown parent " << parent;
  }

  const ProgramRun report = RunIn(bank, BuiltProgram("bankreport"), "");
  ASSERT_EQ(report.exitCode, 0) << report.err;
  const std::string lineage = ReadFile(bank / "lineage.txt");
  ASSERT_FALSE(lineage.empty()) << "no genotype descends from 0023---";
  EXPECT_EQ(lineage.rfind("*-0023-", 0), 0u) << lineage.substr(0, 40);
  size_t lines = 0;
  for (char c : lineage) lines += c == '\n';
  EXPECT_NE(report.out.find("All done! Total lines: " + std::to_string(lines) + "\n"), std::string::npos) << report.out;
}

}  // namespace
}  // namespace poolsim::testing
