#include "genomes/save_load.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <csignal>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/random.h"
#include "files.h"
#include "scratch_directory.h"

namespace poolsim::genomes {
namespace {

using testing::ReadFile;
using testing::ScratchDirectory;
using testing::WriteFile;

// The time goes into the settings file and the world's last-save text, so a real clock would make
// saves differ between runs.
common::Clock FixedClock(int year, int month, int day, int hour, int minute) {
  common::ClockReading reading;
  reading.year = year;
  reading.month = month;
  reading.day = day;
  reading.hour = hour;
  reading.minute = minute;
  return common::Clock{reading};
}

// The settings of tests/fixtures/sample.sv3, with extremes of every width.
void SetSampleSettings(engine::World& world) {
  engine::Settings& s = world.settings;
  engine::SimCounters& c = world.counters;
  c.cycleCount = 123456;
  // Above 2147483647, the largest number the settings reader accepts, so the state has to pass
  // through the file as the signed number -2.
  world.randomState = 0xFFFFFFFE;
  s.reaperThreshold = 20000;
  s.errorRate = -3;
  s.rayRate = 2000;
  c.instructionCount = 999999999;
  c.instructionBillions = 7;
  s.banker = true;
  s.autoUpdate = false;
  s.autoSave = true;
  s.slicer = 65535;
  s.reapRange = 200;
  s.sliceAgerMax = 255;
  s.searchConstant = false;
  s.searchRange = 2500;
  s.writeRestrict = true;
  s.colorMode = 2;
  s.sizeThreshold = {10, 20, 30, 40, 50, -60, 32767};
  s.zeroLengthSpawnBonus = -10;
  s.badBirthBonus = -10;
  s.goodBirthBonus = 5;
  // The lowest 16-bit value, and the last line of the settings file: the damaged-save test finds
  // that line by searching for this text from the end.
  s.externCodeBonus = -32768;
}

// A running system with live and dead records. Live ages ascend with the slot, so the age sort
// that follows a load moves no record.
std::unique_ptr<engine::World> SampleWorld() {
  auto world = std::make_unique<engine::World>();
  SetSampleSettings(*world);
  // The cast wraps the products into 16 bits, which gives positive and negative words: i = 4
  // stores 31676, i = 5 gives 39595 and stores -25941.
  for (int32_t i = 0; i < engine::poolBlockWords; ++i) world->pool[i] = static_cast<int16_t>(i * 7919);
  for (int slot = 1; slot <= engine::slotCount; ++slot) {
    engine::Cell& cell = world->cells[slot];
    cell.start = static_cast<uint16_t>(slot * 13);
    cell.length = static_cast<uint16_t>(slot % 50);
    cell.daughterLength = static_cast<uint16_t>(slot % 3 == 0 ? 20 : 0);
    cell.ip = static_cast<uint16_t>(slot);
    cell.registers = {static_cast<int16_t>(-slot), 2, 3, 4};
    cell.age = slot * 3 - 2000;
    cell.reserved = {1, 2, 3, 4, 5, 6, static_cast<uint8_t>(slot)};
    cell.name = {7, {'0', '0', '2', '0', 'A', 'A', 'B'}};
    // Slots 5, 10 ... 1000 live; slot 7 has a live byte other than 1, kept as it is.
    cell.alive = (slot % 5 == 0 && slot <= 1000) ? 1 : 0;
  }
  // The age of slot 7, -1979, lies between those of slots 5 and 10, so making it live keeps the
  // ages ascending. It brings the live count to 201: 200 multiples of 5 and this one.
  world->cells[7].alive = 3;
  world->cells[0].length = 99;  // the injection record, never saved
  return world;
}

// An image of the object's own memory, padding included. Compare it only with an image of the same
// object, since two worlds with equal fields may differ in padding bytes.
std::vector<unsigned char> BytesOf(const engine::World& world) {
  std::vector<unsigned char> bytes(sizeof world);
  std::memcpy(bytes.data(), &world, sizeof world);
  return bytes;
}

// Sorted because directory iteration has no defined order. A leftover temporary file would be
// listed too.
std::vector<std::string> FilesIn(const ScratchDirectory& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

const common::Clock july4 = FixedClock(1993, 7, 4, 14, 5);

// The minute of the day is hour * 60 + minute, from 0 to 1439. The stamp has two digits for each
// part, so 2005 becomes 05.
TEST(SaveLoad, ClockTexts) {
  EXPECT_EQ(MinuteOfDay(FixedClock(1993, 7, 4, 14, 5)), 14 * 60 + 5);
  EXPECT_EQ(MinuteOfDay(FixedClock(1993, 7, 4, 23, 59)), 1439);
  auto world = std::make_unique<engine::World>();
  StampLastSave(*world, july4);
  EXPECT_EQ(world->counters.lastSaveText, "14:05 07/04/93");
  StampLastSave(*world, FixedClock(2005, 12, 31, 0, 0));
  EXPECT_EQ(world->counters.lastSaveText, "00:00 12/31/05");
}

TEST(SaveLoad, SaveWritesTheThreeFormats) {
  ScratchDirectory dir;
  auto world = SampleWorld();
  world->pool[0] = 0x1234;
  world->pool[32000] = -2;
  const SaveResult result = SaveSystem(*world, dir / "TEST", july4);
  ASSERT_TRUE(result.ok) << result.message;

  const std::string pool = ReadFile(dir / "TEST.sv1");
  ASSERT_EQ(pool.size(), 64002u);
  EXPECT_EQ(pool.substr(0, 2), "\x34\x12");
  EXPECT_EQ(pool.substr(64000), "\xFE\xFF") << "word 32000 is carried along";

  const std::string cells = ReadFile(dir / "TEST.sv2");
  ASSERT_EQ(cells.size(), 131072u);
  for (int slot : {1, 7, 2048}) {
    uint8_t record[64];
    engine::EncodeCell(world->cells[slot], record);
    EXPECT_EQ(cells.substr(64 * (slot - 1), 64), std::string(reinterpret_cast<char*>(record), 64)) << slot;
  }

  EXPECT_EQ(ReadFile(dir / "TEST.sv3"), ReadFile(POOLSIM_SOURCE_DIR "/tests/fixtures/sample.sv3"));
  EXPECT_EQ(world->counters.lastSaveText, "14:05 07/04/93");
  EXPECT_EQ(FilesIn(dir), (std::vector<std::string>{"TEST.sv1", "TEST.sv2", "TEST.sv3", "TEST.svx"}));
}

// The three files alone, as a save without its checkpoint: what they leave out is recounted.
TEST(SaveLoad, LoadAtOnceRestoresTheRunAndSavesTheSameBytes) {
  ScratchDirectory dir;
  auto saved = SampleWorld();
  ASSERT_TRUE(SaveSystem(*saved, dir / "A", july4).ok);
  std::filesystem::remove(dir / "A.svx");

  auto loaded = std::make_unique<engine::World>();
  loaded->settings.geneBankName = "OTHER";
  loaded->settings.autoSavePeriod = 33;
  loaded->counters.lastSaveMinute = 17;
  loaded->counters.allocStart = 999;
  loaded->cells[0].length = 5;
  const LoadResult result = LoadSystem(*loaded, dir / "A");
  ASSERT_EQ(result.outcome, LoadOutcome::loaded) << result.message;

  EXPECT_EQ(loaded->pool, saved->pool);
  for (int slot = 1; slot <= engine::slotCount; ++slot) {
    uint8_t want[64], got[64];
    engine::EncodeCell(saved->cells[slot], want);
    engine::EncodeCell(loaded->cells[slot], got);
    ASSERT_EQ(0, std::memcmp(want, got, 64)) << "slot " << slot;
  }
  EXPECT_EQ(loaded->cells[7].alive, 3);
  EXPECT_EQ(loaded->counters.cycleCount, 123456);
  EXPECT_EQ(loaded->counters.instructionCount, 999999999);
  EXPECT_EQ(loaded->counters.instructionBillions, 7);
  EXPECT_EQ(loaded->counters.lastSaveText, "14:05 07/04/93");
  EXPECT_EQ(loaded->settings.sizeThreshold, saved->settings.sizeThreshold);
  EXPECT_EQ(loaded->settings.externCodeBonus, -32768);
  EXPECT_EQ(loaded->settings.slicer, 65535);

  // Recounted from the live records: slots 5, 10 ... 1000 and slot 7.
  int32_t memSpace = 0;
  int32_t population = 0;
  for (int slot = 1; slot <= engine::slotCount; ++slot)
    if (saved->cells[slot].alive != 0) {
      memSpace += saved->cells[slot].length + saved->cells[slot].daughterLength;
      ++population;
    }
  EXPECT_EQ(loaded->counters.population, 201);
  EXPECT_EQ(loaded->counters.population, population);
  EXPECT_EQ(loaded->counters.memSpace, memSpace);
  EXPECT_EQ(loaded->counters.highestSlot, 1000);
  EXPECT_EQ(loaded->counters.allocStart, 0);
  EXPECT_EQ(loaded->reaperQueue.count, 201);

  // Not part of a save: as they were before the load.
  EXPECT_EQ(loaded->settings.geneBankName, "OTHER");
  EXPECT_EQ(loaded->settings.autoSavePeriod, 33);
  EXPECT_EQ(loaded->counters.lastSaveMinute, 17);
  EXPECT_EQ(loaded->cells[0].length, 5);

  ASSERT_TRUE(SaveSystem(*loaded, dir / "B", july4).ok);
  for (const char* ext : {".sv1", ".sv2", ".sv3"})
    EXPECT_EQ(ReadFile(dir / (std::string("B") + ext)), ReadFile(dir / (std::string("A") + ext))) << ext;

  for (int i = 0; i < 5; ++i) ASSERT_EQ(engine::Random(*loaded, 1000), engine::Random(*saved, 1000));
}

TEST(SaveLoad, LoadWithoutLiveCells) {
  ScratchDirectory dir;
  auto saved = std::make_unique<engine::World>();
  ASSERT_TRUE(SaveSystem(*saved, dir / "EMPTY", july4).ok);
  std::filesystem::remove(dir / "EMPTY.svx");
  auto loaded = SampleWorld();
  ASSERT_EQ(LoadSystem(*loaded, dir / "EMPTY").outcome, LoadOutcome::loaded);
  EXPECT_EQ(loaded->counters.highestSlot, 0);
  EXPECT_EQ(loaded->counters.population, 0);
  EXPECT_EQ(loaded->counters.memSpace, 0);
  EXPECT_EQ(loaded->reaperQueue.count, 0);
}

// Values are read as signed 32-bit numbers and stored in the variable's width; lines may end in
// LF, and the last line may lack its line end.
TEST(SaveLoad, ReadsSettingsInTheirWidths) {
  ScratchDirectory dir;
  auto saved = std::make_unique<engine::World>();
  ASSERT_TRUE(SaveSystem(*saved, dir / "W", july4).ok);
  WriteFile(dir / "W.sv3",
            "-2147483648\n2147483647\n-1\n65537\n7\n0\n0\n5\n0\n-1\n5\n300\n"
            "a text much longer than sixteen\n-1\n0\n-32769\n0\n258\n1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11");
  auto loaded = std::make_unique<engine::World>();
  ASSERT_EQ(LoadSystem(*loaded, dir / "W").outcome, LoadOutcome::loaded);
  EXPECT_EQ(loaded->counters.cycleCount, INT32_MIN);
  EXPECT_EQ(loaded->randomState, 2147483647u);
  // Only the low 16 bits are kept: 65537 - 65536 = 1.
  EXPECT_EQ(loaded->settings.errorRate, 1);
  EXPECT_TRUE(loaded->settings.banker);
  EXPECT_TRUE(loaded->settings.autoSave);
  EXPECT_EQ(loaded->settings.slicer, 5) << "restored as saved, raised to 16 only by the cycle";
  EXPECT_EQ(loaded->settings.reapRange, 44);
  EXPECT_EQ(loaded->counters.lastSaveText, "a text much long");
  EXPECT_EQ(loaded->settings.sliceAgerMax, 255);
  // The value wraps to the other end of the signed 16-bit range: -32769 + 65536 = 32767.
  EXPECT_EQ(loaded->settings.searchRange, 32767);
  EXPECT_FALSE(loaded->settings.writeRestrict);
  EXPECT_EQ(loaded->settings.colorMode, 2);
  EXPECT_EQ(loaded->settings.externCodeBonus, 11);
}

// Each line goes to its own variable and comes back from it: every number line holds 100 + its
// line number, and each truth value is the only one on in a file of its own, so that two lines
// swapped on both sides of the save still show.
TEST(SaveLoad, EachSettingsLineIsItsOwnVariable) {
  const int flagLines[] = {8, 9, 10, 15, 17};
  auto settingsText = [&](int flagOn) {
    std::string text;
    for (int line = 1; line <= 29; ++line) {
      const bool flag = std::find(std::begin(flagLines), std::end(flagLines), line) != std::end(flagLines);
      text += line == 13 ? "14:05 07/04/93" : flag ? std::to_string(line == flagOn) : std::to_string(100 + line);
      text += "\r\n";
    }
    return text;
  };
  auto flagsOf = [](const engine::Settings& s) {
    return std::vector<bool>{s.banker, s.autoUpdate, s.autoSave, s.searchConstant, s.writeRestrict};
  };
  ScratchDirectory dir;
  ASSERT_TRUE(SaveSystem(*std::make_unique<engine::World>(), dir / "N", july4).ok);
  std::filesystem::remove(dir / "N.svx");
  for (size_t i = 0; i < std::size(flagLines); ++i) {
    SCOPED_TRACE(flagLines[i]);
    WriteFile(dir / "N.sv3", settingsText(flagLines[i]));
    auto world = std::make_unique<engine::World>();
    ASSERT_EQ(LoadSystem(*world, dir / "N").outcome, LoadOutcome::loaded);
    const engine::Settings& s = world->settings;
    const engine::SimCounters& c = world->counters;
    EXPECT_EQ((std::vector<int64_t>{c.cycleCount, world->randomState, s.reaperThreshold, s.errorRate, s.rayRate,
                                    c.instructionCount, c.instructionBillions, s.slicer, s.reapRange, s.sliceAgerMax,
                                    s.searchRange, s.colorMode, s.zeroLengthSpawnBonus, s.badBirthBonus,
                                    s.goodBirthBonus, s.externCodeBonus}),
              (std::vector<int64_t>{101, 102, 103, 104, 105, 106, 107, 111, 112, 114, 116, 118, 126, 127, 128, 129}));
    EXPECT_EQ(s.sizeThreshold, (std::array<int16_t, 7>{119, 120, 121, 122, 123, 124, 125}));
    std::vector<bool> flags(std::size(flagLines), false);
    flags[i] = true;
    EXPECT_EQ(flagsOf(s), flags);
    ASSERT_TRUE(SaveSystem(*world, dir / "M", july4).ok);
    EXPECT_EQ(ReadFile(dir / "M.sv3"), settingsText(flagLines[i]));
  }
}

// Each pass removes one file of a good set. The two that remain must not be loaded by themselves,
// so nothing may reach the world until all three are found.
TEST(SaveLoad, MissingFilesChangeNothing) {
  for (const char* ext : {".sv1", ".sv2", ".sv3"}) {
    ScratchDirectory dir;
    ASSERT_TRUE(SaveSystem(*SampleWorld(), dir / "M", july4).ok);
    std::filesystem::remove(dir / (std::string("M") + ext));
    auto world = std::make_unique<engine::World>();
    const std::vector<unsigned char> before = BytesOf(*world);
    const LoadResult result = LoadSystem(*world, dir / "M");
    EXPECT_EQ(result.outcome, LoadOutcome::filesMissing) << ext;
    EXPECT_EQ(result.message, "Files missing! Press any key to continue...");
    EXPECT_TRUE(BytesOf(*world) == before) << ext;
  }
}

// A damaged save is refused with a message naming the file, and the running system is left
// exactly as it was, whichever file is bad.
TEST(SaveLoad, DamagedSavesAreRefusedAndChangeNothing) {
  std::string goodSettings;
  {
    ScratchDirectory dir;
    ASSERT_TRUE(SaveSystem(*SampleWorld(), dir / "G", july4).ok);
    goodSettings = ReadFile(dir / "G.sv3");
  }
  // Rebuilds the good settings with one line replaced. Lines count from 1, and it relies on
  // exactly 29 lines that each end in CR LF.
  auto replaceLine = [&](int line, const std::string& text) {
    std::string result;
    size_t at = 0;
    for (int i = 1; i <= 29; ++i) {
      const size_t end = goodSettings.find("\r\n", at);
      result += (i == line ? text : goodSettings.substr(at, end - at)) + "\r\n";
      at = end + 2;
    }
    return result;
  };
  struct Case {
    const char* what;
    const char* ext;
    std::string contents;  // replaces the file
  };
  // The rules broken here: the pool file has 64002 bytes, the cell file 131072 and the settings 29
  // lines; a number is decimal, fits in signed 32 bits and has no blanks or letters.
  const Case cases[] = {
      {"pool one byte short", ".sv1", std::string(64001, '\0')},
      {"pool one byte long", ".sv1", std::string(64003, '\0')},
      {"pool empty", ".sv1", ""},
      {"cells one record short", ".sv2", std::string(131072 - 64, '\0')},
      {"cells one byte long", ".sv2", std::string(131073, '\0')},
      {"settings of 28 lines", ".sv3", goodSettings.substr(0, goodSettings.rfind("-32768"))},
      {"settings of 30 lines", ".sv3", goodSettings + "0\r\n"},
      {"settings empty", ".sv3", ""},
      {"a letter in a number", ".sv3", replaceLine(4, "12x")},
      {"a blank before a number", ".sv3", replaceLine(1, " 5")},
      {"an empty number line", ".sv3", replaceLine(29, "")},
      {"a lone sign", ".sv3", replaceLine(3, "-")},
      {"above 32 bits", ".sv3", replaceLine(2, "2147483648")},
      {"below 32 bits", ".sv3", replaceLine(2, "-2147483649")},
      {"hexadecimal", ".sv3", replaceLine(5, "$10")},
  };
  for (const Case& c : cases) {
    ScratchDirectory dir;
    ASSERT_TRUE(SaveSystem(*SampleWorld(), dir / "BAD", july4).ok);
    const std::string file = dir / (std::string("BAD") + c.ext);
    WriteFile(file, c.contents);
    auto world = std::make_unique<engine::World>();
    world->counters.lastSaveText = "before";
    const std::vector<unsigned char> before = BytesOf(*world);
    const LoadResult result = LoadSystem(*world, dir / "BAD");
    EXPECT_EQ(result.outcome, LoadOutcome::refused) << c.what;
    EXPECT_NE(result.message.find(file), std::string::npos) << c.what << ": " << result.message;
    EXPECT_EQ(result.message.find('\n'), std::string::npos) << c.what;
    EXPECT_TRUE(BytesOf(*world) == before) << c.what;
    EXPECT_EQ(world->counters.lastSaveText, "before") << c.what;
  }
}

// A file that is there but cannot be read is no missing file: the load is refused with the reason,
// naming the file, and the running system stays as it was. Only a file not there at all (a link
// to nothing included) is missing.
TEST(SaveLoad, AFileThatIsThereButCannotBeReadIsRefusedWithTheReason) {
  struct Case {
    const char* what;
    const char* ext;
    std::function<void(const std::string& path)> replace;
    int errorNumber;  // 0: missing
  };
  const bool root = geteuid() == 0;
  const Case cases[] = {
      {"a directory as the cell file", ".sv2", [](const std::string& path) { std::filesystem::create_directory(path); },
       EISDIR},
      {"a directory as the settings file", ".sv3",
       [](const std::string& path) { std::filesystem::create_directory(path); }, EISDIR},
      {"a link to itself", ".sv2", [](const std::string& path) { std::filesystem::create_symlink(path, path); }, ELOOP},
      {"a link to nothing", ".sv3",
       [](const std::string& path) { std::filesystem::create_symlink(path + ".gone", path); }, 0},
      {"no read permission", ".sv3",
       [](const std::string& path) {
         WriteFile(path, "");
         std::filesystem::permissions(path, std::filesystem::perms::none);
       },
       EACCES},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.errorNumber == EACCES && root) continue;  // permissions do not bind root
    ScratchDirectory dir;
    ASSERT_TRUE(SaveSystem(*SampleWorld(), dir / "D", july4).ok);
    const std::string path = dir / (std::string("D") + c.ext);
    std::filesystem::remove(path);
    c.replace(path);
    auto world = std::make_unique<engine::World>();
    const std::vector<unsigned char> before = BytesOf(*world);
    const LoadResult result = LoadSystem(*world, dir / "D");
    if (c.errorNumber == 0) {
      EXPECT_EQ(result.outcome, LoadOutcome::filesMissing);
    } else {
      EXPECT_EQ(result.outcome, LoadOutcome::refused);
      EXPECT_EQ(result.message, "Cannot load " + path + ": cannot be read: " + std::strerror(c.errorNumber));
    }
    EXPECT_TRUE(BytesOf(*world) == before);
  }
}

// A save that fails half-way (here: the file size limit cuts the cell file) leaves the earlier
// save complete and untouched, and no temporary file behind.
TEST(SaveLoad, AFailedSaveKeepsTheEarlierSave) {
  ScratchDirectory dir;
  auto world = SampleWorld();
  ASSERT_TRUE(SaveSystem(*world, dir / "S", FixedClock(1990, 1, 2, 3, 4)).ok);
  const std::string earlier[4] = {ReadFile(dir / "S.sv1"), ReadFile(dir / "S.sv2"), ReadFile(dir / "S.sv3"),
                                  ReadFile(dir / "S.svx")};

  world->pool.fill(5);
  world->cells[5].age = 1;
  rlimit old{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  rlimit small = old;
  small.rlim_cur = 100000;  // room for the pool file, not for the cell file
  const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const SaveResult result = SaveSystem(*world, dir / "S", july4);
  setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, oldHandler);

  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.errorNumber, EFBIG);
  EXPECT_NE(result.message.find(dir / "S.sv2"), std::string::npos) << result.message;
  EXPECT_NE(result.message.find(std::strerror(EFBIG)), std::string::npos) << result.message;
  EXPECT_EQ(world->counters.lastSaveText, "03:04 01/02/90") << "no save happened";
  EXPECT_EQ(ReadFile(dir / "S.sv1"), earlier[0]);
  EXPECT_EQ(ReadFile(dir / "S.sv2"), earlier[1]);
  EXPECT_EQ(ReadFile(dir / "S.sv3"), earlier[2]);
  EXPECT_EQ(ReadFile(dir / "S.svx"), earlier[3]);
  EXPECT_EQ(FilesIn(dir), (std::vector<std::string>{"S.sv1", "S.sv2", "S.sv3", "S.svx"}));
}

TEST(SaveLoad, ASaveIntoAMissingDirectoryFails) {
  ScratchDirectory dir;
  auto world = SampleWorld();
  // The missing parent directories are not created, so the save already fails at its first file,
  // S.sv1.
  const SaveResult result = SaveSystem(*world, dir / "no/such/S", july4);
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.errorNumber, ENOENT);
  EXPECT_NE(result.message.find("S.sv1"), std::string::npos) << result.message;
  EXPECT_TRUE(FilesIn(dir).empty());
}

}  // namespace
}  // namespace poolsim::genomes
