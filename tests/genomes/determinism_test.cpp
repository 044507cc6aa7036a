// Whole runs of the one-ended pair, fixed seed and clock, against hashes of where they end: the
// pool, every record, the counters, the random state, the reaper queue and the gene bank's files.
// The constants were taken from the engine before any search was sped up, so a faster method that
// drifts from the step-by-step procedures by one word, one slot or one random draw shows here.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "common/clock.h"
#include "engine/cycle.h"
#include "engine/startup.h"
#include "engine/world.h"
#include "genomes/gene_bank.h"
#include "genomes/genome_file.h"
#include "ancestor_runs.h"
#include "files.h"
#include "scratch_directory.h"

namespace poolsim::genomes {
namespace {

using engine::World;
using genomes_test::LoadAncestorPair;
using genomes_test::RunUntilCycle;

// Each byte is first mixed in by xor and then multiplied, with the product wrapping modulo 2^64.
// The result depends on the order of the bytes, so HashOfRun must feed its parts in a fixed order.
struct Hash {
  uint64_t value = 14695981039346656037ull;  // 64-bit FNV-1a
  void Byte(uint8_t byte) {
    value ^= byte;
    value *= 1099511628211ull;
  }
  void Bytes(const uint8_t* bytes, size_t count) {
    for (size_t i = 0; i < count; ++i) Byte(bytes[i]);
  }
  void Number(int64_t number) {
    // Every number is fed as eight bytes, lowest first, whatever its own type or the machine's
    // byte order: 258 gives 02 01 and six zeros, and -1 gives eight times FF.
    for (int i = 0; i < 8; ++i) Byte(static_cast<uint8_t>(static_cast<uint64_t>(number) >> (8 * i)));
  }
  void Text(const std::string& text) {
    // The size goes first so that neighbouring texts cannot run together: "ab" then "c" hashes
    // differently from "a" then "bc".
    Number(static_cast<int64_t>(text.size()));
    Bytes(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  }
};

uint64_t HashOfRun(const World& world, const std::filesystem::path& bank, size_t& bankFiles) {
  Hash hash;
  for (int16_t word : world.pool) hash.Number(word);
  for (const engine::Cell& cell : world.cells) {
    std::array<uint8_t, engine::cellRecordBytes> record{};
    engine::EncodeCell(cell, record.data());
    hash.Bytes(record.data(), record.size());
  }
  const engine::SimCounters& counters = world.counters;
  for (int64_t number :
       {int64_t{counters.cycleCount}, int64_t{counters.population}, int64_t{counters.memSpace},
        int64_t{counters.instructionCount}, int64_t{counters.instructionBillions}, int64_t{counters.highestSlot},
        int64_t{counters.allocStart}, int64_t{counters.failedRequestSize}, int64_t{counters.lastDaughterSlot},
        int64_t{world.randomState}, int64_t{world.reaperQueue.count}}) {
    hash.Number(number);
  }
  for (int16_t count : counters.colourCount) hash.Number(count);
  for (int k = 1; k <= world.reaperQueue.count; ++k) hash.Number(world.reaperQueue.entries[k]);
  // The bank's files in name order, each with its path below the bank and its bytes.
  std::vector<std::filesystem::path> files;
  if (std::filesystem::exists(bank)) {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(bank)) {
      if (entry.is_regular_file()) files.push_back(entry.path());
    }
  }
  std::sort(files.begin(), files.end());
  bankFiles = files.size();
  for (const auto& file : files) {
    hash.Text(std::filesystem::relative(file, bank).string());
    hash.Text(testing::ReadFile(file.string()));
  }
  return hash.value;
}

struct Case {
  std::string name;
  uint32_t seed;
  int32_t cycles;
  std::function<void(engine::Settings&)> settings;
  uint64_t expected;
};

TEST(Determinism, RunsOfTheAncestorsEndWhereTheyAlwaysHave) {
  const std::vector<Case> cases = {
      {"default settings", 7, 3000, [](engine::Settings&) {}, 0xc87b2f1e4fcd6721},
      {"gene bank on, errorRate 100", 19, 2000,
       [](engine::Settings& s) {
         s.banker = true;
         s.errorRate = 100;
       },
       0x107a97374a3aea7c},
      {"crowded: reaperThreshold 31000", 17, 1500, [](engine::Settings& s) { s.reaperThreshold = 31000; },
       0x2a4e385c03856a71},
      {"errorRate 50 and a cosmic ray every cycle", 23, 2000,
       [](engine::Settings& s) {
         s.errorRate = 50;
         s.rayRate = 1;
       },
       0x86aa8348f9c8e1d1},
      {"search range a multiple of the length", 13, 2000, [](engine::Settings& s) { s.searchConstant = false; },
       0xd01c8b4319449bde},
  };
  common::Clock clock;
  clock.fixed = common::ParseClockText("1993-07-04 14:05:00");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::ScratchDirectory dir;
    auto world = std::make_unique<World>();
    LoadAncestorPair(*world, testing::oneEndedPair);
    world->counters.highestSlot = 2;
    engine::SetDefaults(*world, 0);
    world->randomState = c.seed;
    c.settings(world->settings);
    world->settings.geneBankName = dir / "BANK";
    InstallBankHook(*world, &clock);
    RunUntilCycle(*world, c.cycles);

    size_t bankFiles = 0;
    const uint64_t hash = HashOfRun(*world, dir.path / "BANK", bankFiles);
    EXPECT_EQ(hash, c.expected) << std::hex << "hash 0x" << hash << std::dec << ": cycle " << world->counters.cycleCount
                                << ", population " << world->counters.population << ", memSpace "
                                << world->counters.memSpace << ", instructions " << world->counters.instructionCount
                                << ", random state " << world->randomState << ", " << bankFiles << " files in the bank";
  }
}

}  // namespace
}  // namespace poolsim::genomes
