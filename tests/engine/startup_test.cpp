#include "engine/startup.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "engine/instruction_word.h"
#include "world_fixture.h"

namespace poolsim::engine_test {
namespace {

using engine::RunAddressTest;
using engine::SetDefaults;

// Every field set away from its start value, so that a default left unset shows.
void Scramble(World& world) {
  engine::Settings& s = world.settings;
  s.reaperThreshold = 1;
  s.errorRate = 1;
  s.rayRate = 1;
  s.searchRange = 1;
  s.searchConstant = false;
  s.writeRestrict = false;
  s.slicer = 1;
  s.reapRange = 1;
  s.sliceAgerMax = 1;
  s.zeroLengthSpawnBonus = 1;
  s.badBirthBonus = 1;
  s.goodBirthBonus = 1;
  s.externCodeBonus = 1;
  s.geneBankName = "X";
  s.banker = true;
  s.autoSave = true;
  s.autoSavePeriod = 1;
  s.autoUpdate = true;
  s.colorMode = 2;
  s.sizeThreshold.fill(1);
  engine::SimCounters& c = world.counters;
  c.cycleCount = 9;
  c.population = 9;
  c.memSpace = 9;
  c.instructionCount = 9;
  c.instructionBillions = 9;
  c.colourCount.fill(9);
  c.highestSlot = 9;
  c.allocStart = 9;
  c.failedRequestSize = 9;
  c.lastDaughterSlot = 9;
  c.lastSaveMinute = 9;
  c.lastSaveText = "12:00 01/01/99";
  c.stopRequested = true;
}

TEST(SetDefaults, EverySettingAndCounterTakesItsStartValue) {
  auto world = EmptyWorld();
  Scramble(*world);
  SetDefaults(*world, 754);
  const engine::Settings& s = world->settings;
  EXPECT_EQ(s.reaperThreshold, 20000);
  EXPECT_EQ(s.errorRate, 2500);
  EXPECT_EQ(s.rayRate, 2000);
  EXPECT_EQ(s.searchRange, 2500);
  EXPECT_TRUE(s.searchConstant);
  EXPECT_TRUE(s.writeRestrict);
  EXPECT_EQ(s.slicer, 32000);
  EXPECT_EQ(s.reapRange, 40);
  EXPECT_EQ(s.sliceAgerMax, 255);
  EXPECT_EQ(s.zeroLengthSpawnBonus, -10);
  EXPECT_EQ(s.badBirthBonus, -10);
  EXPECT_EQ(s.goodBirthBonus, 5);
  EXPECT_EQ(s.externCodeBonus, 0);
  EXPECT_EQ(s.geneBankName, "BANK");
  EXPECT_FALSE(s.banker);
  EXPECT_FALSE(s.autoSave);
  EXPECT_EQ(s.autoSavePeriod, 10);
  EXPECT_FALSE(s.autoUpdate);
  EXPECT_EQ(s.colorMode, 1);
  EXPECT_EQ(s.sizeThreshold, (std::array<int16_t, 7>{}));

  const engine::SimCounters& c = world->counters;
  EXPECT_EQ(c.cycleCount, 0);
  EXPECT_EQ(c.population, 1);
  EXPECT_EQ(c.memSpace, 0);
  EXPECT_EQ(c.instructionCount, 0);
  EXPECT_EQ(c.instructionBillions, 0);
  EXPECT_EQ(c.colourCount, (std::array<int16_t, 7>{}));
  EXPECT_EQ(c.highestSlot, 1);
  EXPECT_EQ(c.allocStart, 0);
  EXPECT_EQ(c.failedRequestSize, 0);
  EXPECT_EQ(c.lastSaveMinute, 754);
  EXPECT_EQ(c.lastSaveText, "");
  EXPECT_FALSE(c.stopRequested);
}

// Only slots 1 and 2 count towards memSpace: 23 + 40 = 63 with both loaded, 23 or 40 with one. The
// 7 words in slot 3 are never added.
TEST(SetDefaults, MemSpaceHoldsTheLoadedAncestors) {
  struct Case {
    bool first, second;
    int32_t memSpace;
  };
  for (const Case c : {Case{true, true, 63}, Case{true, false, 23}, Case{false, true, 40}}) {
    auto world = EmptyWorld();
    if (c.first) PlaceCell(*world, 1, 0, 23);
    if (c.second) PlaceCell(*world, 2, 24, 40);
    PlaceCell(*world, 3, 100, 7);  // not an ancestor slot
    SetDefaults(*world, 0);
    EXPECT_EQ(world->counters.memSpace, c.memSpace);
    // Whatever was loaded, the first cycle recounts these.
    EXPECT_EQ(world->counters.population, 1);
    EXPECT_EQ(world->counters.highestSlot, 1);
  }
}

constexpr uint16_t addrAxAx = engine::MakeWord(engine::ADDR, 1, 1);  // both register fields AX
constexpr uint16_t tempAxAx = engine::MakeWord(engine::TEMP, 1, 1);
constexpr uint16_t tempAxBx = engine::MakeWord(engine::TEMP, 1, 2);  // never matches ADDR_AX_AX

// The positions reach 19 words to either side of 16000, which stays inside a search range of 20
// whose end is not itself searched. Each line ends in a carriage return without a newline, so on a
// console it overwrites the one before.
std::string CheckingLines() {
  std::string text;
  for (int i = 15981; i <= 16019; ++i) text += "Checking " + std::to_string(i) + "      \r";
  return text;
}

TEST(RunAddressTest, PassingSearchPrintsOnlyTheProgress) {
  auto world = EmptyWorld();
  world->pool[123] = tempAxAx;  // a stray template anywhere in the pool would be found
  // These differ from what the self-test needs, so the 20 and true found afterwards must come from
  // RunAddressTest, which leaves them in the world.
  world->settings.searchRange = 3;
  world->settings.searchConstant = false;
  std::ostringstream console;
  RunAddressTest(*world, addrAxAx, tempAxAx, console);
  // The comparison is exact, so a single error line among the progress lines would fail it.
  EXPECT_EQ(console.str(), "Clearing Pool...\n" + CheckingLines());
  EXPECT_EQ(world->settings.searchRange, 20);
  EXPECT_TRUE(world->settings.searchConstant);
  // The stray word is gone because the pool is cleared first.
  EXPECT_EQ(world->pool[123], 0);
}

TEST(RunAddressTest, EveryMissIsReportedWithWhereTheSearchEnded) {
  auto world = EmptyWorld();
  std::ostringstream console;
  RunAddressTest(*world, addrAxAx, tempAxBx, console);
  std::string expected = "Clearing Pool...\n";
  // With the template at 15981, for example, the search ends at 16000 and the report names both.
  // At 16000 itself the two addresses coincide, so a miss cannot be told from a hit and no error
  // is printed.
  for (int i = 15981; i <= 16019; ++i) {
    expected += "Checking " + std::to_string(i) + "      \r";
    // A failed search answers the searching word's own address.
    if (i != 16000) expected += "Error! Found template at 16000! Should be: " + std::to_string(i) + "\n";
  }
  EXPECT_EQ(console.str(), expected);
}

}  // namespace
}  // namespace poolsim::engine_test
