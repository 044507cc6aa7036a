// Exact checkpoints: a run of 2N cycles and a run of N cycles, saved, loaded and run N more go the
// same way cycle for cycle and end with the same files; without a checkpoint that belongs to the
// three files the load is the plain one; a damaged checkpoint is refused and changes nothing.
#include "genomes/checkpoint.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/clock.h"
#include "common/little_endian.h"
#include "engine/cycle.h"
#include "engine/startup.h"
#include "engine/world.h"
#include "genomes/gene_bank.h"
#include "genomes/save_load.h"
#include "ancestor_runs.h"
#include "files.h"
#include "scratch_directory.h"

namespace poolsim::genomes {
namespace {

namespace fs = std::filesystem;
using engine::World;
using genomes_test::LoadAncestorPair;
using genomes_test::RunUntilCycle;
using testing::ReadFile;
using testing::ScratchDirectory;
using testing::WriteFile;

const common::Clock july4{common::ParseClockText("1993-07-04 14:05:00")};

// Everything the cycle reads or writes, as one value per cycle.
size_t StateHash(const World& world) {
  const engine::SimCounters& c = world.counters;
  const engine::ReaperQueue& queue = world.reaperQueue;
  std::string small;
  for (const int64_t number : {int64_t{c.cycleCount}, int64_t{c.population}, int64_t{c.memSpace},
                               int64_t{c.instructionCount}, int64_t{c.instructionBillions}, int64_t{c.highestSlot},
                               int64_t{c.allocStart}, int64_t{c.failedRequestSize}, int64_t{c.lastDaughterSlot},
                               int64_t{world.randomState}, int64_t{queue.count}, int64_t{world.settings.slicer}}) {
    small += std::to_string(number) + " ";
  }
  for (const int16_t count : c.colourCount) small += std::to_string(count) + " ";
  for (int k = 1; k <= queue.count; ++k) small += std::to_string(queue.entries[k]) + " ";
  const std::hash<std::string_view> hash;
  const auto bytes = [](const auto& array) {
    return std::string_view(reinterpret_cast<const char*>(array.data()), sizeof array);
  };
  static_assert(sizeof(engine::Cell) == engine::cellRecordBytes, "records without padding hash as their bytes");
  return hash(small) ^ (hash(bytes(world.pool)) * 31) ^ (hash(bytes(world.cells)) * 961);
}

struct Scenario {
  const char* name;
  uint32_t seed;
  bool cell2;  // Cell.2 beside Cell.1
  std::function<void(engine::Settings&)> settings;
};

std::unique_ptr<World> LoaderWorld(const fs::path& dir) {
  auto world = std::make_unique<World>();
  engine::SetDefaults(*world, 0);
  world->settings.geneBankName = (dir / "BANK").string();
  InstallBankHook(*world, &july4);
  return world;
}

std::unique_ptr<World> StartedWorld(const Scenario& scenario, const fs::path& dir) {
  auto world = std::make_unique<World>();
  LoadAncestorPair(*world, testing::oneEndedPair, true, scenario.cell2);
  engine::SetDefaults(*world, 0);
  world->randomState = scenario.seed;
  scenario.settings(world->settings);
  world->settings.geneBankName = (dir / "BANK").string();
  InstallBankHook(*world, &july4);
  return world;
}

// The files below a directory by relative path, each with its bytes.
std::vector<std::pair<std::string, std::string>> FilesBelow(const fs::path& dir) {
  std::vector<std::pair<std::string, std::string>> files;
  if (!fs::exists(dir)) return files;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    if (entry.is_regular_file()) files.emplace_back(fs::relative(entry.path(), dir).string(), ReadFile(entry.path()));
  }
  std::sort(files.begin(), files.end());
  return files;
}

std::vector<std::string> SaveOf(const std::string& base) {
  std::vector<std::string> files;
  for (const char* ext : {".sv1", ".sv2", ".sv3", ".svx"}) files.push_back(ReadFile(base + ext));
  return files;
}

// What a plain load counts from the live records.
struct Recount {
  int32_t held = 0;
  int16_t highest = 0;
  int16_t live = 0;
};
Recount RecountOf(const World& world) {
  Recount recount;
  for (int slot = 1; slot <= engine::slotCount; ++slot) {
    const engine::Cell& cell = world.cells[slot];
    if (cell.alive == 0) continue;
    recount.held += cell.length + cell.daughterLength;
    recount.highest = static_cast<int16_t>(slot);
    ++recount.live;
  }
  return recount;
}

// Something a plain load would recount or rebuild differently: else the split shows nothing.
bool RecountDiffers(const World& world) {
  const Recount recount = RecountOf(world);
  return recount.held != world.counters.memSpace || recount.highest != world.counters.highestSlot ||
         world.counters.allocStart != 0 || recount.live != world.reaperQueue.count;
}

std::vector<unsigned char> BytesOf(const World& world) {
  std::vector<unsigned char> bytes(sizeof world);
  std::memcpy(bytes.data(), &world, sizeof world);
  return bytes;
}

TEST(ExactCheckpoint, ARunContinuedFromACheckpointGoesOnAsTheUninterruptedRun) {
  const Scenario scenarios[] = {
      {"default settings", 7, true, [](engine::Settings&) {}},
      {"gene bank on", 19, true, [](engine::Settings& s) { s.banker = true; }},
      {"errorRate 50", 23, true, [](engine::Settings& s) { s.errorRate = 50; }},
      {"crowded: Cell.1 alone, reaperThreshold 31000", 17, false,
       [](engine::Settings& s) { s.reaperThreshold = 31000; }},
      {"slicer 16", 5, true, [](engine::Settings& s) { s.slicer = 16; }},
  };
  for (const Scenario& scenario : scenarios) {
    // The first cycle from 1250 on after which the cycle's memSpace is not what a recount of the
    // records gives (a cell born into a slot whose turn had passed is not counted until the next
    // cycle, one reaped after its turn still is).
    int32_t uncounted = 0;
    {
      ScratchDirectory scout;
      auto world = StartedWorld(scenario, scout.path);
      RunUntilCycle(*world, 3000, [&](const World& w) {
        if (uncounted == 0 && w.counters.cycleCount >= 1250 && RecountOf(w).held != w.counters.memSpace)
          uncounted = w.counters.cycleCount;
      });
    }
    ASSERT_NE(uncounted, 0) << scenario.name;
    // After 1500 the next cycle rebuilds the queue; 1501 ends the cycle that rebuilt it, and by
    // 1237 it has shrunk and misses the cells born since 1230.
    for (const int32_t split : {1500, 1501, 1237, uncounted}) {
      SCOPED_TRACE(std::string(scenario.name) + ", split after cycle " + std::to_string(split));
      ScratchDirectory whole, parted;
      auto uninterrupted = StartedWorld(scenario, whole.path);
      std::vector<size_t> expected;
      RunUntilCycle(*uninterrupted, 2 * split, [&](const World& w) { expected.push_back(StateHash(w)); });
      ASSERT_TRUE(SaveSystem(*uninterrupted, whole / "END", july4).ok);

      auto first = StartedWorld(scenario, parted.path);
      RunUntilCycle(*first, split);
      EXPECT_TRUE(RecountDiffers(*first));
      ASSERT_TRUE(SaveSystem(*first, parted / "MID", july4).ok);
      first.reset();

      auto second = LoaderWorld(parted.path);
      const LoadResult loaded = LoadSystem(*second, parted / "MID");
      ASSERT_EQ(loaded.outcome, LoadOutcome::loaded) << loaded.message;
      std::vector<size_t> got;
      RunUntilCycle(*second, 2 * split, [&](const World& w) { got.push_back(StateHash(w)); });
      ASSERT_TRUE(SaveSystem(*second, parted / "END", july4).ok);

      ASSERT_EQ(got.size(), static_cast<size_t>(split));
      const auto parting = std::mismatch(got.begin(), got.end(), expected.begin() + split);
      EXPECT_TRUE(parting.first == got.end()) << "the runs part at cycle " << split + 1 + (parting.first - got.begin());
      EXPECT_TRUE(SaveOf(whole / "END") == SaveOf(parted / "END"));
      const auto bank = FilesBelow(whole.path / "BANK");
      EXPECT_TRUE(bank == FilesBelow(parted.path / "BANK"));
      EXPECT_EQ(bank.empty(), !std::string(scenario.name).starts_with("gene bank"));
    }
  }
}

// The state a plain load leaves, for comparing two worlds (the strings of World hold pointers).
std::string LoadedState(const World& world) {
  std::string state = std::to_string(StateHash(world)) + " " + world.counters.lastSaveText + " " +
                      std::to_string(world.reaperQueue.restored);
  for (const auto& [name, value] :
       std::vector<std::pair<const char*, int32_t>>{{"reaperThreshold", world.settings.reaperThreshold},
                                                    {"errorRate", world.settings.errorRate},
                                                    {"banker", world.settings.banker},
                                                    {"autoSave", world.settings.autoSave}}) {
    state += std::string(" ") + name + "=" + std::to_string(value);
  }
  return state;
}

// Replaces the trailing CRC-32 after a change, so that the value itself is what is judged.
void Reseal(std::string& bytes) {
  const size_t checked = bytes.size() - 4;
  auto* at = reinterpret_cast<uint8_t*>(bytes.data());
  common::Put32(at + checked, static_cast<uint32_t>(crc32(0L, at, static_cast<uInt>(checked))));
}

// A run between two cycles, with state the recount does not give back.
std::unique_ptr<World> RunningWorld(const fs::path& dir, int32_t cycles) {
  const Scenario scenario{"default", 11, true, [](engine::Settings&) {}};
  auto world = StartedWorld(scenario, dir);
  RunUntilCycle(*world, cycles);
  return world;
}

TEST(ExactCheckpoint, WithoutACheckpointOfTheSameFilesTheLoadRecountsAsBefore) {
  ScratchDirectory dir;
  auto saved = RunningWorld(dir.path, 1237);
  ASSERT_TRUE(SaveSystem(*saved, dir / "A", july4).ok);
  ASSERT_TRUE(RecountDiffers(*saved));
  auto later = RunningWorld(dir.path, 1240);
  ASSERT_TRUE(SaveSystem(*later, dir / "LATER", july4).ok);
  const std::string settings = ReadFile(dir / "A.sv3");

  // The three files of A, and beside them: nothing, the checkpoint of another save (a crash
  // between the renames of a save leaves that), or A's own checkpoint after the settings file was
  // edited by hand (here only the text of the save time on line 13).
  struct Case {
    const char* what;
    const char* checkpointFrom;  // null: none
    bool editSettings;
  };
  const Case cases[] = {
      {"no checkpoint", nullptr, false},
      {"the checkpoint of another save", "LATER", false},
      {"settings edited after the save", "A", true},
  };
  std::string plain;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const std::string ext : {".sv1", ".sv2", ".sv3"})
      fs::copy_file(dir / ("A" + ext), dir / ("P" + ext), fs::copy_options::overwrite_existing);
    fs::remove(dir / "P.svx");
    if (c.checkpointFrom) fs::copy_file(dir / (std::string(c.checkpointFrom) + ".svx"), dir / "P.svx");
    std::string edited = settings;
    if (c.editSettings) {
      edited.replace(edited.find("14:05 07/04/93"), 14, "14:06 07/04/93");
      WriteFile(dir / "P.sv3", edited);
    }

    auto world = LoaderWorld(dir.path);
    const LoadResult result = LoadSystem(*world, dir / "P");
    ASSERT_EQ(result.outcome, LoadOutcome::loaded);
    // A checkpoint beside them that is not theirs is left out, and the load says so.
    EXPECT_EQ(result.message, c.checkpointFrom == nullptr
                                  ? ""
                                  : dir / "P.svx" + " is not the checkpoint of " + dir / "P.sv1" +
                                        ", .sv2 and .sv3 (another save's, or they were replaced since): loaded "
                                        "without it, recounting what they leave out, so the run will not go on "
                                        "exactly as the saved one would have");
    EXPECT_FALSE(result.savedSettings);
    const Recount recount = RecountOf(*world);
    EXPECT_EQ(world->counters.memSpace, recount.held);
    EXPECT_EQ(world->counters.highestSlot, recount.highest);
    EXPECT_EQ(world->counters.population, recount.live);
    EXPECT_EQ(world->counters.allocStart, 0);
    EXPECT_EQ(world->reaperQueue.count, recount.live) << "the queue is built afresh";
    EXPECT_FALSE(world->reaperQueue.restored);
    if (c.editSettings) {
      EXPECT_EQ(world->counters.lastSaveText, "14:06 07/04/93");
      continue;
    }
    if (plain.empty()) plain = LoadedState(*world);
    EXPECT_EQ(LoadedState(*world), plain);
  }

  // And with its own checkpoint the load gives back the very state that was saved.
  auto exact = LoaderWorld(dir.path);
  const LoadResult result = LoadSystem(*exact, dir / "A");
  ASSERT_EQ(result.outcome, LoadOutcome::loaded);
  EXPECT_EQ(result.message, "");
  EXPECT_TRUE(exact->reaperQueue.restored);
  EXPECT_EQ(StateHash(*exact), StateHash(*saved));
}

// A checkpoint of the first version, written before the left-out settings were kept, is the same
// without them: it still gives the load its exact state, and carries no settings, so the bank name
// and the period in force stay.
TEST(ExactCheckpoint, AFirstVersionCheckpointStillLoadsExactly) {
  ScratchDirectory dir;
  auto saved = RunningWorld(dir.path, 1237);
  ASSERT_TRUE(SaveSystem(*saved, dir / "A", july4).ok);
  ASSERT_TRUE(RecountDiffers(*saved));
  std::string first = ReadFile(dir / "A.svx");
  first.erase(56, 10);
  common::Put32(reinterpret_cast<uint8_t*>(first.data()) + 4, 1);
  Reseal(first);
  WriteFile(dir / "A.svx", first);

  auto loaded = LoaderWorld(dir.path);
  const LoadResult result = LoadSystem(*loaded, dir / "A");
  ASSERT_EQ(result.outcome, LoadOutcome::loaded) << result.message;
  EXPECT_EQ(result.message, "");
  EXPECT_FALSE(result.savedSettings);
  EXPECT_TRUE(loaded->reaperQueue.restored);
  EXPECT_EQ(StateHash(*loaded), StateHash(*saved));
}

// Every value the checkpoint carries comes back as it was saved, whatever a recount would give,
// from the lowest to the highest a run can leave; the settings the three files leave out come back
// beside the load, for its caller to put in force.
TEST(ExactCheckpoint, EveryValueItCarriesComesBack) {
  struct Case {
    const char* what;
    engine::SimCounters counters;
    std::vector<uint16_t> queue;
    std::string geneBankName;
    uint8_t autoSavePeriod;
    std::string carriedBankName;  // empty: not carried
  };
  std::vector<uint16_t> fullQueue(engine::slotCount);
  for (int k = 0; k < engine::slotCount; ++k) fullQueue[k] = static_cast<uint16_t>(k + 1);
  engine::SimCounters highest;
  highest.memSpace = 2048 * 2 * 65535;  // every slot's turn with two areas of the longest length
  highest.allocStart = 31998;
  highest.population = engine::slotCount;
  highest.highestSlot = engine::slotCount;
  highest.failedRequestSize = 32767;
  highest.lastDaughterSlot = engine::slotCount;
  highest.colourCount = {2048, 2048, 2048, 2048, 2048, 2048, 2048};
  engine::SimCounters lowest;
  lowest.memSpace = 0;
  lowest.allocStart = 0;
  lowest.population = 0;
  lowest.highestSlot = 0;
  lowest.failedRequestSize = -32768;
  lowest.lastDaughterSlot = 0;
  lowest.colourCount = {};
  engine::SimCounters between;
  between.memSpace = 12345;
  between.allocStart = 777;
  between.population = 321;
  between.highestSlot = 1999;
  between.failedRequestSize = 23;
  between.lastDaughterSlot = 55;
  between.colourCount = {1, 2, 3, 4, 5, 6, 7};
  const Case cases[] = {
      {"the highest values", highest, fullQueue, "Z-9_ABCD", 255, "Z-9_ABCD"},
      {"the lowest values", lowest, {}, "A", 0, "A"},
      // A program that points the bank elsewhere by a path (as these tests do) has a name no
      // setting can hold; it is not carried, so that the load keeps the name in force.
      {"values between, the bank given by a path", between, {1, 17, 1000, 2048}, "", 45, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDirectory dir;
    auto saved = RunningWorld(dir.path, 1237);
    engine::SimCounters& s = saved->counters;
    s.memSpace = c.counters.memSpace;
    s.allocStart = c.counters.allocStart;
    s.population = c.counters.population;
    s.highestSlot = c.counters.highestSlot;
    s.failedRequestSize = c.counters.failedRequestSize;
    s.lastDaughterSlot = c.counters.lastDaughterSlot;
    s.colourCount = c.counters.colourCount;
    saved->reaperQueue.count = static_cast<int16_t>(c.queue.size());
    std::copy(c.queue.begin(), c.queue.end(), saved->reaperQueue.entries.begin() + 1);
    if (!c.geneBankName.empty()) saved->settings.geneBankName = c.geneBankName;
    saved->settings.autoSavePeriod = c.autoSavePeriod;
    ASSERT_TRUE(SaveSystem(*saved, dir / "V", july4).ok);

    auto loaded = LoaderWorld(dir.path);
    const engine::Settings before = loaded->settings;
    const LoadResult result = LoadSystem(*loaded, dir / "V");
    ASSERT_EQ(result.outcome, LoadOutcome::loaded) << result.message;
    EXPECT_EQ(result.message, "");
    const engine::SimCounters& l = loaded->counters;
    EXPECT_EQ(l.memSpace, s.memSpace);
    EXPECT_EQ(l.allocStart, s.allocStart);
    EXPECT_EQ(l.population, s.population);
    EXPECT_EQ(l.highestSlot, s.highestSlot);
    EXPECT_EQ(l.failedRequestSize, s.failedRequestSize);
    EXPECT_EQ(l.lastDaughterSlot, s.lastDaughterSlot);
    EXPECT_EQ(l.colourCount, s.colourCount);
    ASSERT_EQ(loaded->reaperQueue.count, saved->reaperQueue.count);
    EXPECT_TRUE(std::equal(c.queue.begin(), c.queue.end(), loaded->reaperQueue.entries.begin() + 1));
    EXPECT_TRUE(loaded->reaperQueue.restored);
    EXPECT_EQ(StateHash(*loaded), StateHash(*saved));
    EXPECT_EQ(result.savedSettings, (LeftOutSettings{c.carriedBankName, c.autoSavePeriod}));
    EXPECT_EQ(loaded->settings.geneBankName, before.geneBankName) << "the load itself keeps the name in force";
    EXPECT_EQ(loaded->settings.autoSavePeriod, before.autoSavePeriod);
  }
}

TEST(ExactCheckpoint, ADamagedCheckpointIsRefusedAndChangesNothing) {
  ScratchDirectory dir;
  auto saved = RunningWorld(dir.path, 1237);
  ASSERT_TRUE(SaveSystem(*saved, dir / "G", july4).ok);
  const std::string good = ReadFile(dir / "G.svx");
  ASSERT_GE(saved->reaperQueue.count, 3);
  ASSERT_EQ(good.size(), 72u + 2 * saved->reaperQueue.count);
  const size_t lastEntry = 68 + 2 * (saved->reaperQueue.count - 1);

  const auto patched16 = [&](size_t at, uint16_t value) {
    std::string bytes = good;
    common::Put16(reinterpret_cast<uint8_t*>(bytes.data()) + at, value);
    Reseal(bytes);
    return bytes;
  };
  const auto patched32 = [&](size_t at, uint32_t value) {
    std::string bytes = good;
    common::Put32(reinterpret_cast<uint8_t*>(bytes.data()) + at, value);
    Reseal(bytes);
    return bytes;
  };
  std::string longer = good;
  longer.insert(longer.size() - 4, 2, '\x01');
  Reseal(longer);
  std::string flipped = good;
  flipped[30] ^= 0x10;
  const auto count = static_cast<uint16_t>(saved->reaperQueue.count);
  const uint16_t secondEntry = common::Get16(reinterpret_cast<const uint8_t*>(good.data()) + 70);
  const auto named = [&](const std::string& name) {
    std::string bytes = good;
    bytes.replace(56, 8, name + std::string(8 - name.size(), '\0'));
    Reseal(bytes);
    return bytes;
  };

  struct Case {
    const char* what;
    std::string contents;
    std::string told;  // part of the message
  };
  const Case cases[] = {
      {"empty", "", "0 bytes long"},
      {"shorter than any checkpoint", good.substr(0, 61), "61 bytes long"},
      {"one entry short", good.substr(0, good.size() - 2), "bytes long where"},
      {"one byte long", good + "x", "bytes long where"},
      {"longer than any checkpoint", good + std::string(5000, 'x'), "too long for a checkpoint file"},
      {"an entry more than the count says", longer, "bytes long where"},
      {"another magic", "QSVX" + good.substr(4), "not a checkpoint file"},
      {"version 3", patched32(4, 3), "version 3"},
      {"shorter than any of its version", good.substr(0, 70),
       "70 bytes long, shorter than any checkpoint of version 2"},
      {"a byte changed", flipped, "checksum"},
      {"the queue standing beyond its end", patched16(66, 2049), "count is 2049, outside 0..2048"},
      {"a negative queue count", patched16(66, 0xFFFF), "count is -1, outside 0..2048"},
      {"the queue standing past its entries", patched16(66, static_cast<uint16_t>(count + 1)), "bytes long where"},
      {"a queue entry 0", patched16(68, 0), "reaper queue entry 1 is 0, outside 1..2048"},
      {"a queue entry 2049", patched16(lastEntry, 2049), "is 2049, outside 1..2048"},
      {"queue entries out of order", patched16(68, secondEntry), "not in ascending slot order"},
      // memSpace counts the areas of the last cycle's turns, which no more than highestSlot cells
      // had: a value outside that makes the reaper kill all or none.
      {"memSpace below 0", patched32(24, static_cast<uint32_t>(-5)), "memSpace is -5, outside 0.."},
      {"memSpace beyond every area of the turns", patched32(24, 2147483647), "memSpace is 2147483647, outside 0.."},
      {"memSpace with no turn", patched16(36, 0),
       "memSpace is " + std::to_string(saved->counters.memSpace) + ", outside 0..0"},
      {"a bank name that is a path", named("../../X"), "geneBankName takes 1 to 8 letters"},
      {"a bank name that is a dot", named("."), "not \".\""},
      {"a bank name with a line end", named("A\nB"), "not \"A?B\""},
      {"autoSavePeriod above 255", patched16(64, 256), "autoSavePeriod is 256, outside 0..255"},
      {"allocStart below 0", patched32(28, 0xFFFFFFFF), "allocStart is -1, outside 0..31998"},
      {"allocStart beyond the last area start", patched32(28, 31999), "allocStart is 31999"},
      {"population above 2048", patched32(32, 2049), "population is 2049"},
      {"highestSlot above 2048", patched16(36, 2049), "highestSlot is 2049"},
      {"highestSlot below 0", patched16(36, 0xFFFF), "highestSlot is -1"},
      {"lastDaughterSlot below 0", patched16(40, 0xFFFE), "lastDaughterSlot is -2"},
      {"a colour count below 0", patched16(46, 0xFFFB), "colourCount 3 is -5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(dir / "G.svx", c.contents);
    auto world = RunningWorld(dir.path, 40);
    const std::vector<unsigned char> before = BytesOf(*world);
    const LoadResult result = LoadSystem(*world, dir / "G");
    EXPECT_EQ(result.outcome, LoadOutcome::refused);
    EXPECT_EQ(result.message.rfind("Cannot load " + dir / "G.svx" + ": ", 0), 0u) << result.message;
    EXPECT_NE(result.message.find(c.told), std::string::npos) << result.message;
    EXPECT_EQ(result.message.find('\n'), std::string::npos);
    EXPECT_TRUE(BytesOf(*world) == before);
  }

  // Not a file at all.
  fs::remove(dir / "G.svx");
  fs::create_directory(dir / "G.svx");
  auto world = RunningWorld(dir.path, 40);
  const std::vector<unsigned char> before = BytesOf(*world);
  const LoadResult result = LoadSystem(*world, dir / "G");
  EXPECT_EQ(result.outcome, LoadOutcome::refused);
  EXPECT_NE(result.message.find("G.svx: cannot be read: Is a directory"), std::string::npos) << result.message;
  EXPECT_TRUE(BytesOf(*world) == before);
}

}  // namespace
}  // namespace poolsim::genomes
