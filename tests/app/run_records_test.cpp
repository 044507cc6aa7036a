// What a run records of itself: the --stats columns, the --abundance rows, the frozen pool and
// --summary, each on a small run whose answer is known from elsewhere than the counter under test.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "app/run_records.h"
#include "common/clock.h"
#include "engine/startup.h"
#include "engine/world.h"
#include "genomes/cell_genome.h"
#include "genomes/genome_file.h"
#include "genomes/mnemonics.h"
#include "genomes/save_load.h"
#include "run_poolsim.h"

namespace poolsim::testing {
namespace {

namespace fs = std::filesystem;

const fs::path poolsim = BuiltProgram("poolsim");
const char* const fixedRun = "--display=none --seed=4242 --clock=\"1993-07-04 14:05:00\" --quiet";

// A genome that loops on its own three words for ever and never asks for a daughter.
const char* const sterileGenome = "TEMP_AX_AX\r\nNOP\r\nJTMB_AX_AX\r\n";

ProgramRun RunPoolsim(const fs::path& dir, const std::string& arguments) {
  ProgramRun run = RunIn(dir, poolsim, std::string(fixedRun) + " " + arguments);
  EXPECT_EQ(run.exitCode, 0) << arguments << "\n" << run.err;
  return run;
}

// A CSV file with a header, as rows of named fields.
std::vector<std::map<std::string, std::string>> ReadCsv(const fs::path& path) {
  std::istringstream in(ReadFile(path));
  std::string line;
  std::vector<std::string> names;
  std::vector<std::map<std::string, std::string>> rows;
  while (std::getline(in, line)) {
    std::vector<std::string> fields;
    std::istringstream cells(line);
    std::string cell;
    while (std::getline(cells, cell, ',')) fields.push_back(cell);
    if (line.ends_with(',')) fields.emplace_back();
    if (names.empty()) {
      names = fields;
      continue;
    }
    EXPECT_EQ(fields.size(), names.size()) << line;
    std::map<std::string, std::string>& row = rows.emplace_back();
    for (size_t i = 0; i < names.size() && i < fields.size(); ++i) row[names[i]] = fields[i];
  }
  return rows;
}

int64_t Number(const std::map<std::string, std::string>& row, const std::string& name) {
  const auto found = row.find(name);
  EXPECT_NE(found, row.end()) << "no column " << name;
  return found == row.end() ? -1 : std::stoll(found->second);
}

nlohmann::json ReadJson(const fs::path& path) { return nlohmann::json::parse(ReadFile(path)); }

// A lone ancestor with rare copy errors and no cosmic ray to speak of, below the reaper threshold:
// (raised) no cell dies, so the live cells (counted by the census, apart from the engine's counters) grow
// by the births, and every birth is exact until the first copy error makes a second genotype.
TEST(RunRecords, ALoneAncestorsBirthsAreCounted) {
  ScratchDirectory dir;
  CopyAncestors(dir.path, oneEndedPair);
  fs::remove(dir.path / "Cell.2");
  RunPoolsim(
      dir.path,
      "--cycles=900 --set reaperThreshold=30000 --set errorRate=32767 --set rayRate=65535 --stats=s.csv --abundance=a.csv "
      "--stats-every=1 --summary=s.json");
  std::map<int64_t, int64_t> liveAt;
  for (const auto& row : ReadCsv(dir.path / "a.csv")) liveAt[Number(row, "cycle")] += Number(row, "count");
  const auto rows = ReadCsv(dir.path / "s.csv");
  ASSERT_EQ(rows.size(), 900u);
  int64_t cells = 1;
  int64_t births = 0;
  int64_t exactBefore = -1;  // births up to the first inexact one
  for (const auto& row : rows) {
    SCOPED_TRACE("cycle " + row.at("cycle"));
    EXPECT_EQ(liveAt[Number(row, "cycle")] - cells, Number(row, "births"));
    EXPECT_EQ(Number(row, "deaths"), 0);
    EXPECT_EQ(Number(row, "banked"), 0) << "the banker is off";
    if (exactBefore < 0 && Number(row, "genotypes") == 1) {
      EXPECT_EQ(Number(row, "exactBirths"), Number(row, "births"));
      EXPECT_EQ(Number(row, "dominantCount"), liveAt[Number(row, "cycle")]);
      EXPECT_EQ(Number(row, "dominantLength"), 23);
    } else if (exactBefore < 0) {
      EXPECT_LT(Number(row, "exactBirths"), Number(row, "births")) << "a second genotype came from a copy error";
      exactBefore = births;
    }
    cells = liveAt[Number(row, "cycle")];
    births += Number(row, "births");
  }
  EXPECT_GE(exactBefore, 100);
  const nlohmann::json summary = ReadJson(dir.path / "s.json");
  EXPECT_EQ(summary["births"], births);
  EXPECT_EQ(summary["deaths"], 0);
  EXPECT_EQ(summary["liveCells"], cells);
}

// Under a low reaper threshold the pool fills at once and the reaper kills: between two rows the
// live cells (the sum of the abundance rows) change by the births less the deaths.
TEST(RunRecords, DeathsAndAbundanceAgreeWithTheLiveCells) {
  ScratchDirectory dir;
  CopyAncestors(dir.path, oneEndedPair);
  RunPoolsim(dir.path,
             "--cycles=3000 --set reaperThreshold=400 --set errorRate=200 --stats=s.csv --abundance=a.csv "
             "--stats-every=20");
  const auto stats = ReadCsv(dir.path / "s.csv");
  const auto abundance = ReadCsv(dir.path / "a.csv");
  ASSERT_EQ(stats.size(), 150u);
  std::map<int64_t, int64_t> liveAt;
  std::map<int64_t, int64_t> genotypesAt;
  for (const auto& row : abundance) {
    const std::string& name = row.at("genotype");
    EXPECT_EQ(name.substr(0, 4), std::string(4 - row.at("length").size(), '0') + row.at("length")) << name;
    EXPECT_GE(Number(row, "count"), 1);
    EXPECT_EQ(row.at("parent"), "") << "nothing is banked";
    liveAt[Number(row, "cycle")] += Number(row, "count");
    ++genotypesAt[Number(row, "cycle")];
  }
  int64_t deaths = 0;
  int64_t previousLive = 2;
  for (const auto& row : stats) {
    const int64_t cycle = Number(row, "cycle");
    SCOPED_TRACE("cycle " + std::to_string(cycle));
    EXPECT_EQ(liveAt[cycle] - previousLive, Number(row, "births") - Number(row, "deaths"));
    EXPECT_EQ(genotypesAt[cycle], Number(row, "genotypes"));
    EXPECT_LE(Number(row, "exactBirths"), Number(row, "births"));
    previousLive = liveAt[cycle];
    deaths += Number(row, "deaths");
  }
  EXPECT_GT(deaths, 100);
}

// The tally counts a cell by its words of the cycle before while they stand; a word that changes
// under a live cell must count it again by its text: a synonym (another register field that reads
// the same) as the same genotype, another mnemonic as a new one. A genome that wraps past the pool's
// end is read wrapped.
TEST(RunRecords, TheGenotypeTallyFollowsTheWordsOfLiveCells) {
  auto world = std::make_unique<engine::World>();
  engine::SetDefaults(*world, 0);
  std::ostringstream echo;
  const std::string ancestor = (oneEndedPair / "Cell.1").string();
  for (const auto& [slot, start] : {std::pair{1, 100}, std::pair{2, 400}, std::pair{3, engine::poolSize - 5}}) {
    genomes::LoadGenome(*world, static_cast<uint16_t>(slot), static_cast<int16_t>(start), ancestor, 1, echo);
  }
  std::vector<uint16_t> ancestral = genomes::CellGenome(*world, world->cells[1]);
  ASSERT_EQ(genomes::CellGenome(*world, world->cells[3]), ancestral) << "loaded wrapped";
  for (uint16_t& word : ancestral) word = genomes::CanonicalWord(word);
  app::GenotypeTally tally;
  tally.AddCycle(*world);
  EXPECT_EQ(tally.CellCycles(ancestral), 3);

  int16_t& word = world->pool[400 + 3];
  word = static_cast<int16_t>(word ^ 0x44);
  ASSERT_EQ(genomes::CanonicalWord(static_cast<uint16_t>(word)), ancestral[3]) << "a synonym";
  tally.AddCycle(*world);
  EXPECT_EQ(tally.CellCycles(ancestral), 6);

  word = static_cast<int16_t>(word ^ 0x100);
  std::vector<uint16_t> mutant = ancestral;
  mutant[3] = genomes::CanonicalWord(static_cast<uint16_t>(word));
  ASSERT_NE(mutant[3], ancestral[3]);
  tally.AddCycle(*world);
  EXPECT_EQ(tally.CellCycles(ancestral), 8);
  EXPECT_EQ(tally.CellCycles(mutant), 1);

  tally.Clear();
  EXPECT_EQ(tally.CellCycles(ancestral), 0);
  tally.AddCycle(*world);
  EXPECT_EQ(tally.CellCycles(ancestral), 2);
  EXPECT_EQ(tally.CellCycles(mutant), 1);
}

std::string TwoDecimals(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", value);
  return text;
}

using CsvRow = std::map<std::string, std::string>;

// The abundance rows of each stats row by genotype; a row of an empty pool has none.
std::vector<std::map<std::string, CsvRow>> AbundanceOfEachRow(const std::vector<CsvRow>& stats,
                                                              const std::vector<CsvRow>& abundance) {
  std::vector<std::map<std::string, CsvRow>> rows(stats.size());
  size_t next = 0;
  for (size_t at = 0; at < stats.size(); ++at) {
    for (; next < abundance.size() && abundance[next].at("cycle") == stats[at].at("cycle"); ++next) {
      rows[at][abundance[next].at("genotype")] = abundance[next];
    }
  }
  EXPECT_EQ(next, abundance.size()) << "every abundance row belongs to a stats row";
  return rows;
}

// The interval columns of a row every 100 cycles against the rows of every cycle of the same run:
// the interval is every cycle since the row before (or since the start, or a load), the row's own
// included. Each row of the coarse file is met in the fine one in file order, a jump of the cycle
// count in the fine rows being a load, where the interval starts again.
TEST(RunRecords, IntervalColumnsSumTheRowsOfEveryCycle) {
  struct Case {
    const char* name;
    const char* arguments;
    bool saveFirst;  // a save of cycle 150 to load, by --load or the L key
  };
  const Case cases[] = {
      {"from the start", "--cycles=3000", false},
      {"from a --load between two rows", "--load=early --cycles=1000", true},
      {"across the L key", "--keys=keys --cycles=1500", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDirectory dir;
    CopyAncestors(dir.path, oneEndedPair);
    if (c.saveFirst) RunPoolsim(dir.path, "--cycles=150 --save=early");
    WriteFile(dir.path / "keys", "at 1234\nkey L\ntype early\nkey Enter\n");
    // The banker stays off: a genotype keeps one name through the run, so a sum by name is by genotype.
    RunPoolsim(dir.path, std::string(c.arguments) + " --stats=s1.csv --abundance=a1.csv --stats-every=1");
    RunPoolsim(dir.path, std::string(c.arguments) + " --stats=s.csv --abundance=a.csv --stats-every=100");
    const auto fine = ReadCsv(dir.path / "s1.csv");
    const auto coarse = ReadCsv(dir.path / "s.csv");
    const auto fineAbundance = AbundanceOfEachRow(fine, ReadCsv(dir.path / "a1.csv"));
    const auto coarseAbundance = AbundanceOfEachRow(coarse, ReadCsv(dir.path / "a.csv"));
    ASSERT_GE(coarse.size(), 5u);
    size_t next = 0;
    for (size_t k = 0; k < coarse.size(); ++k) {
      const CsvRow& row = coarse[k];
      SCOPED_TRACE("cycle " + row.at("cycle"));
      std::vector<size_t> interval;
      for (; next < fine.size(); ++next) {
        if (!interval.empty() && Number(fine[next], "cycle") != Number(fine[interval.back()], "cycle") + 1) {
          interval.clear();
        }
        interval.push_back(next);
        if (fine[next].at("cycle") == row.at("cycle")) break;
      }
      ASSERT_LT(next++, fine.size());
      for (const std::string column : {"population", "memSpace"}) {
        int64_t sum = 0;
        int64_t least = Number(fine[interval.front()], column);
        int64_t most = least;
        for (const size_t at : interval) {
          const int64_t value = Number(fine[at], column);
          sum += value;
          least = std::min(least, value);
          most = std::max(most, value);
          EXPECT_EQ(fine[at].at(column + "Mean"), fine[at].at(column) + ".00") << "an interval of one cycle";
        }
        EXPECT_EQ(row.at(column + "Mean"), TwoDecimals(static_cast<double>(sum) / interval.size())) << column;
        EXPECT_EQ(Number(row, column + "Min"), least) << column;
        EXPECT_EQ(Number(row, column + "Max"), most) << column;
      }
      const std::map<std::string, CsvRow>& atRowCycle = fineAbundance[interval.back()];
      EXPECT_EQ(coarseAbundance[k].size(), atRowCycle.size()) << "the genotypes alive at the row's cycle";
      for (const auto& [genotype, genotypeRow] : coarseAbundance[k]) {
        EXPECT_EQ(genotypeRow.at("count"), atRowCycle.at(genotype).at("count")) << genotype;
        int64_t cellCycles = 0;
        for (const size_t at : interval) {
          const auto found = fineAbundance[at].find(genotype);
          if (found == fineAbundance[at].end()) continue;
          cellCycles += Number(found->second, "count");
          EXPECT_EQ(found->second.at("meanCount"), found->second.at("count") + ".00") << "an interval of one cycle";
        }
        EXPECT_EQ(genotypeRow.at("meanCount"), TwoDecimals(static_cast<double>(cellCycles) / interval.size()))
            << genotype;
      }
    }
  }
}

// With the banker on in a fresh bank, banked counts the files the run wrote, and every bank name in
// the abundance rows is a file of the bank whose parent the row gives.
TEST(RunRecords, BankedCountsTheFilesAndAbundanceNamesThem) {
  ScratchDirectory dir;
  CopyAncestors(dir.path, oneEndedPair);
  RunPoolsim(dir.path, "--cycles=4000 --set banker=1 --stats=s.csv --abundance=a.csv --summary=s.json");
  size_t files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(dir.path / "BANK")) files += entry.is_regular_file();
  ASSERT_GT(files, 0u);
  EXPECT_EQ(Number(ReadCsv(dir.path / "s.csv").back(), "banked"), static_cast<int64_t>(files));
  EXPECT_EQ(ReadJson(dir.path / "s.json")["banked"], files);
  int named = 0;
  for (const auto& row : ReadCsv(dir.path / "a.csv")) {
    const std::string& name = row.at("genotype");
    if (name.find('-') != std::string::npos) continue;
    ++named;
    const fs::path file =
        dir.path / "BANK" / ("G" + name.substr(0, 4)) / ("G" + name.substr(0, 4) + "." + name.substr(4));
    ASSERT_TRUE(fs::is_regular_file(file)) << name;
    const std::string bytes = ReadFile(file);
    EXPECT_EQ(row.at("parent"), bytes.substr(9, static_cast<unsigned char>(bytes[8]))) << name;
  }
  EXPECT_GT(named, 0);
}

// Every one of 2048 slots taken: 2039 sterile cells, the ancestor, and 8 slots for its offspring.
// Once the 8 are born no cell can divide, and memSpace stays far below the reaper threshold.
void SaveCrowdedPool(const fs::path& base) {
  auto world = std::make_unique<engine::World>();
  engine::SetDefaults(*world, 0);
  std::ostringstream echo;
  genomes::LoadGenome(*world, 1, 0, (oneEndedPair / "Cell.1").string(), 1, echo);
  WriteFile(base.parent_path() / "sterile", sterileGenome);
  for (int slot = 2; slot <= 2040; ++slot) {
    genomes::LoadGenome(*world, static_cast<uint16_t>(slot), static_cast<int16_t>(100 + 3 * slot),
                        (base.parent_path() / "sterile").string(), 2, echo);
  }
  world->counters.cycleCount = 1000;
  world->counters.highestSlot = 2040;
  world->counters.memSpace = 23 + 2039 * 3;
  world->randomState = 99;
  const genomes::SaveResult saved = genomes::SaveSystem(*world, base.string(), common::Clock{});
  ASSERT_TRUE(saved.ok) << saved.message;
}

TEST(RunRecords, AFullPoolIsFoundFrozenAndStopsThere) {
  ScratchDirectory dir;
  CopyAncestors(dir.path, oneEndedPair);
  SaveCrowdedPool(dir.path / "crowd");
  const ProgramRun run = RunPoolsim(dir.path,
                                    "--load=crowd --cycles=100000 --frozen-after=300 --stop-when-frozen "
                                    "--stats=s.csv --stats-every=1 --summary=s.json --save=end");
  int64_t births = 0;
  int64_t lastBirth = 1000;
  for (const auto& row : ReadCsv(dir.path / "s.csv")) {
    births += Number(row, "births");
    if (Number(row, "births") > 0) lastBirth = Number(row, "cycle");
    EXPECT_EQ(Number(row, "deaths"), 0);
  }
  EXPECT_EQ(births, 8) << "one birth for each free slot";
  const nlohmann::json summary = ReadJson(dir.path / "s.json");
  EXPECT_EQ(summary["frozen"], lastBirth);
  EXPECT_EQ(summary["frozenNoticedAt"], lastBirth + 300);
  EXPECT_EQ(summary["cycleCount"], lastBirth + 300) << "--stop-when-frozen ends the run there";
  EXPECT_EQ(summary["births"], 8);
  EXPECT_EQ(summary["liveCells"], 2048);
  EXPECT_EQ(summary["load"], "crowd");
  EXPECT_EQ(ReadFile(dir.path / "end.sv3").substr(0, 5), std::to_string(lastBirth + 300) + "\r");
  const std::string cause = "all 2048 slots are live and memSpace " + std::to_string(summary["memSpace"].get<int>()) +
                            " stays below reaperThreshold 20000";
  EXPECT_EQ(summary["frozenCause"], cause);
  const std::string line = "poolsim: cycle " + std::to_string(lastBirth + 300) +
                           ": the pool is frozen: no cell has divided since cycle " + std::to_string(lastBirth) +
                           " (300 cycles); " + cause + "\n";
  EXPECT_EQ(run.err, line) << "said once, on standard error";
  EXPECT_NE(run.out.find(line.substr(std::string("poolsim: cycle ").size() + 5)), std::string::npos)
      << "and in the end summary:\n"
      << run.out;
}

TEST(RunRecords, ALoneSterileCellIsFrozenFromTheStart) {
  ScratchDirectory dir;
  CopyAncestors(dir.path, oneEndedPair);
  fs::remove(dir.path / "Cell.2");
  WriteFile(dir.path / "Cell.1", sterileGenome);
  const ProgramRun run = RunPoolsim(dir.path, "--cycles=2000 --frozen-after=500 --summary=s.json");
  EXPECT_EQ(run.err,
            "poolsim: cycle 500: the pool is frozen: no cell has divided since cycle 0 (500 cycles); memSpace 3 "
            "stays below reaperThreshold 20000 and no cell divides\n");
  const nlohmann::json summary = ReadJson(dir.path / "s.json");
  EXPECT_EQ(summary["frozen"], 0);
  EXPECT_EQ(summary["cycles"], 2000) << "without --stop-when-frozen the run goes on";
}

// A load during the run sets the cycle count back; the wait for a division starts again there and
// does not take the cycles before the load for a pool that stopped dividing.
TEST(RunRecords, ALoadDuringTheRunStartsTheWaitAgain) {
  ScratchDirectory dir;
  CopyAncestors(dir.path, oneEndedPair);
  RunPoolsim(dir.path, "--cycles=100 --save=early");
  WriteFile(dir.path / "keys", "at 3000\nkey L\ntype early\nkey Enter\n");
  const ProgramRun run = RunPoolsim(dir.path, "--keys=keys --cycles=3500 --frozen-after=1000 --summary=s.json");
  EXPECT_EQ(run.err, "");
  const nlohmann::json summary = ReadJson(dir.path / "s.json");
  EXPECT_TRUE(summary["frozen"].is_null());
  EXPECT_EQ(summary["cycles"], 3000 + 3400) << "the load went back to cycle 100";
  EXPECT_EQ(summary["cycleCount"], 3500);
}

// The one-ended pair under default settings keeps dividing; the JSON summary holds the whole
// end state, settings included.
TEST(RunRecords, AHealthyRunIsNeverFrozenAndSummarisesItself) {
  ScratchDirectory dir;
  CopyAncestors(dir.path, oneEndedPair);
  const ProgramRun run = RunPoolsim(
      dir.path, "--cycles=20000 --frozen-after=1000 --stop-when-frozen --set reaperThreshold=18000 --summary=s.json");
  EXPECT_EQ(run.err, "");
  const nlohmann::json summary = ReadJson(dir.path / "s.json");
  EXPECT_TRUE(summary["frozen"].is_null());
  EXPECT_EQ(summary["cycles"], 20000);
  EXPECT_EQ(summary["seed"], 4242);
  EXPECT_TRUE(summary["load"].is_null());
  EXPECT_EQ(summary["settings"]["reaperThreshold"], 18000);
  EXPECT_EQ(summary["settings"]["geneBankName"], "BANK");
  EXPECT_EQ(summary["settings"].size(), 26u);
  EXPECT_GT(summary["births"].get<int64_t>(), summary["deaths"].get<int64_t>() / 2);
  EXPECT_GE(summary["instructions"].get<int64_t>(), 20000);
  for (const char* field : {"seconds", "instructionsPerSecond", "population", "memSpace", "banked"}) {
    EXPECT_TRUE(summary[field].is_number()) << field;
  }
  // Quiet: the summary line is all that goes to standard output.
  EXPECT_EQ(run.out.rfind("20000 cycles, ", 0), 0u) << run.out;
  EXPECT_EQ(run.out.find('\n'), run.out.size() - 1) << run.out;
}

// A record that fails (/dev/full, or a file size limit for a failure at a later row) is said at
// once, naming the file, the cycle and the error; the run goes on to its last cycle without it and
// still saves, the summary lists the failure, and exit code 3 tells a run whose work is kept but
// whose record is not. A regular file that failed is removed: its last row may be cut off, and
// what is left would look like a whole record of a shorter run.
TEST(RunRecords, ARecordThatFailsIsSaidAtOnceAndTheRunStillSaves) {
  struct Case {
    const char* shellBefore;
    const char* arguments;
    const char* file;
    const char* failed;  // "cannot write the " + this, then for a row the cycle it failed at
    int cycle;           // -1: a row of the run, somewhere between its first and last cycle
    int errorNumber;
    bool removed;
  };
  const Case cases[] = {
      {"", "--stats=/dev/full", "/dev/full", "statistics at cycle 0", 0, ENOSPC, false},
      {"", "--abundance=/dev/full", "/dev/full", "abundance at cycle 0", 0, ENOSPC, false},
      // Room for the save's files (131072 bytes the largest), not for 8000 trace lines.
      {"ulimit -f 300", "--trace=t.txt", "t.txt", "trace at cycle ", -1, EFBIG, true},
      {"", "--snapshot=/dev/full", "/dev/full", "snapshot", 8000, ENOSPC, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    ScratchDirectory dir;
    CopyAncestors(dir.path, oneEndedPair);
    const ProgramRun run =
        RunIn(dir.path, poolsim, std::string(fixedRun) + " --cycles=8000 --save=end --summary=s.json " + c.arguments,
              c.shellBefore);
    EXPECT_EQ(run.exitCode, 3);
    const nlohmann::json summary = ReadJson(dir.path / "s.json");
    EXPECT_EQ(summary["cycles"], 8000) << "the run went on";
    EXPECT_EQ(ReadFile(dir.path / "end.sv3").substr(0, 5), "8000\r") << "and saved";
    ASSERT_EQ(summary["failedOutputs"].size(), 1u);
    const nlohmann::json& failure = summary["failedOutputs"][0];
    const std::string error = ErrorText(c.errorNumber);
    EXPECT_EQ(failure["file"], c.file);
    EXPECT_EQ(failure["error"], error);
    const int cycle = failure["cycle"];
    if (c.cycle >= 0) {
      EXPECT_EQ(cycle, c.cycle);
    } else {
      EXPECT_GT(cycle, 0);
      EXPECT_LT(cycle, 8000);
    }
    const std::string line = std::string("poolsim: ") + c.file + ": cannot write the " + c.failed +
                             (c.cycle < 0 ? std::to_string(cycle) : "") + ": " + error +
                             (c.removed ? "; the file is removed" : "") + "\n";
    // The PNG library has its own line on a failed write before this one.
    EXPECT_TRUE(run.err.ends_with(line)) << run.err;
    EXPECT_EQ(fs::exists(dir.path / c.file), !c.removed);
  }
}

// The summary takes the place of an earlier one only once complete: a write that fails (here at
// a file size limit below the summary's size) leaves the earlier summary as it was, never an empty
// or cut-off one, and no temporary file beside it.
TEST(RunRecords, ASummaryThatCannotBeWrittenLeavesTheEarlierOne) {
  ScratchDirectory dir;
  CopyAncestors(dir.path, oneEndedPair);
  const std::string earlier = "{\"cycles\": 5}\n";
  WriteFile(dir.path / "s.json", earlier);
  const ProgramRun run =
      RunIn(dir.path, poolsim, std::string(fixedRun) + " --cycles=10 --summary=s.json", "ulimit -f 1");
  EXPECT_EQ(run.exitCode, 3);
  EXPECT_EQ(run.err, "poolsim: s.json: cannot write the summary: " + ErrorText(EFBIG) + "\n");
  EXPECT_EQ(ReadFile(dir.path / "s.json"), earlier);
  EXPECT_EQ(FilesIn(dir.path), (std::vector<std::string>{"Cell.1", "Cell.2", "helix.img", "s.json"}));
}

}  // namespace
}  // namespace poolsim::testing
