#include "engine/template_search.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "engine/indexes.h"
#include "engine/instruction_word.h"
#include "engine/pool.h"
#include "reference/literal_versions.h"

namespace poolsim::engine {
namespace {

constexpr uint16_t ADDR_AX_AX = MakeWord(ADDR, 1, 1);
constexpr uint16_t TEMP_AX_AX = MakeWord(TEMP, 1, 1);
constexpr uint16_t TEMP_AX_BX = MakeWord(TEMP, 1, 2);
constexpr uint16_t TEMP_AX_AX_HIGH_FIELD_BITS = MakeWord(TEMP, 0xD, 0xD);  // 1101: only the low two bits count
constexpr uint16_t TEMP_AX_AX_BYTE_82 = MakeWord(TEMP + 42, 1, 1);         // 82 mod 42 = 40
constexpr uint16_t NOPA0_AX_AX = MakeWord(NOPA0, 1, 1);

struct SearchWorld {
  std::unique_ptr<World> world = std::make_unique<World>();

  // The searching cell in slot 1 with its ip at p and the key word there.
  Cell& Searcher(int32_t p, uint16_t key, int16_t range, bool constant, uint16_t length) {
    // The reach depends on these two settings and on the cell's length, so the helper sets all
    // three together.
    world->settings.searchRange = range;
    world->settings.searchConstant = constant;
    Cell& cell = world->cells[1];
    cell.alive = 1;
    cell.start = static_cast<uint16_t>(p);
    cell.length = length;
    cell.ip = static_cast<uint16_t>(p);
    // The key goes in before the caller's own words, so a word that the caller writes at p would
    // replace it.
    PoolWrite(*world, p, key, 0);
    return cell;
  }
};

struct SearchCase {
  std::string name;
  int32_t p;
  int16_t range;
  uint16_t direction;
  std::vector<std::pair<int32_t, uint16_t>> words;  // pool address, word
  bool found;
  int32_t expected;  // ignored when nothing is found: the ip is the answer then
  // With constant true, range itself is the reach; with false it is range times length, as 2 times
  // 10 gives 20. A match has to lie nearer than the reach, so 19 is then the greatest distance
  // found.
  bool constant = true;
  uint16_t length = 10;
  uint16_t key = ADDR_AX_AX;
};

TEST(FindTemplate, Cases) {
  // clang-format off
  const std::vector<SearchCase> cases = {
      {"equal distance: the backward match wins", 1000, 2500, searchBoth,
       {{995, TEMP_AX_AX}, {1005, TEMP_AX_AX}}, true, 995},
      {"a nearer forward match beats a farther backward one", 1000, 2500, searchBoth,
       {{994, TEMP_AX_AX}, {1005, TEMP_AX_AX}}, true, 1005},
      {"both ways: the nearest", 1000, 2500, searchBoth, {{999, TEMP_AX_AX}, {1007, TEMP_AX_AX}}, true, 999},
      {"forward only passes over a match behind", 1000, 2500, searchForward,
       {{999, TEMP_AX_AX}, {1007, TEMP_AX_AX}}, true, 1007},
      {"backward only passes over a match ahead", 1000, 2500, searchBackward,
       {{1001, TEMP_AX_AX}, {993, TEMP_AX_AX}}, true, 993},
      {"backward only, the nearer match behind", 1000, 2500, searchBackward,
       {{999, TEMP_AX_AX}, {1007, TEMP_AX_AX}}, true, 999},
      {"both register fields must match", 1000, 2500, searchBoth, {{997, TEMP_AX_BX}}, false, 0},
      {"field bits 2-3 and 6-7 do not matter", 1000, 2500, searchBoth, {{1003, TEMP_AX_AX_HIGH_FIELD_BITS}}, true, 1003},
      {"opcode byte 82 is a TEMP", 1000, 2500, searchBoth, {{1004, TEMP_AX_AX_BYTE_82}}, true, 1004},
      {"a NOPA0 with equal fields is no template", 1000, 2500, searchBoth, {{1002, NOPA0_AX_AX}}, false, 0},
      {"behind address 0 the position goes negative", 3, 20, searchBoth, {{31995, TEMP_AX_AX}}, true, -5},
      {"ahead past 31999 the position goes beyond the pool", 31990, 2500, searchBoth, {{767, TEMP_AX_AX}}, true, 32767},
      {"out of reach", 0, 20, searchBoth, {{25, TEMP_AX_AX}}, false, 0},
      {"the farthest word in reach ahead is the first past 31999", 31990, 11, searchBoth, {{0, TEMP_AX_AX}}, true,
       32000},
      {"the farthest word in reach behind is the last below 0", 9, 11, searchBoth, {{31999, TEMP_AX_AX}}, true, -1},
      {"reach 20 finds distance 19 ahead", 1000, 20, searchBoth, {{1019, TEMP_AX_AX}}, true, 1019},
      {"reach 20 finds distance 19 behind", 1000, 20, searchBoth, {{981, TEMP_AX_AX}}, true, 981},
      {"reach 20 misses distance 20 ahead", 1000, 20, searchBoth, {{1020, TEMP_AX_AX}}, false, 0},
      {"reach 20 misses distance 20 behind", 1000, 20, searchBoth, {{980, TEMP_AX_AX}}, false, 0},
      {"reach 1 searches nothing", 1000, 1, searchBoth, {{1001, TEMP_AX_AX}, {999, TEMP_AX_AX}}, false, 0},
      {"a negative range searches nothing", 1000, -5, searchBoth, {{1001, TEMP_AX_AX}, {999, TEMP_AX_AX}}, false, 0},
      {"multiplier mode: range 2 times length 10 reaches 19", 1000, 2, searchBoth, {{1019, TEMP_AX_AX}}, true, 1019,
       false, 10},
      {"multiplier mode: range 2 times length 10 misses 20", 1000, 2, searchBoth, {{1020, TEMP_AX_AX}}, false, 0,
       false, 10},
      {"multiplier mode with length 0 searches nothing", 1000, 2500, searchBoth, {{1001, TEMP_AX_AX}}, false, 0,
       false, 0},
      // With a reach beyond the pool both passes come round to the key's own word at distance
      // 32000; it must never count, even when the key is itself a matching template.
      {"the key's own word is never taken", 1000, 32767, searchBoth, {}, false, 0, true, 10, TEMP_AX_AX},
      {"nor in multiplier mode", 1000, 32767, searchBoth, {}, false, 0, false, 4096, TEMP_AX_AX},
      {"backward only reaches 31999 back, round the pool", 1000, 32767, searchBackward, {{1001, TEMP_AX_AX}}, true,
       1000 - 31999},
      {"forward only reaches 31999 ahead, round the pool", 1000, 32767, searchForward, {{999, TEMP_AX_AX}}, true,
       1000 + 31999},
  };
  // clang-format on
  // Word by word, and from the template index.
  for (const bool indexed : {false, true}) {
    for (const SearchCase& c : cases) {
      SCOPED_TRACE(c.name + (indexed ? " (indexed)" : ""));
      SearchWorld fixture;
      Cell& cell = fixture.Searcher(c.p, c.key, c.range, c.constant, c.length);
      for (const auto& [address, word] : c.words) PoolWrite(*fixture.world, address, word, 0);
      // Built after the last write, so that the index covers each word of the case.
      if (indexed) RebuildIndexes(*fixture.world);
      // A start other than 0 shows that a hit leaves the age as it was instead of clearing it.
      cell.age = 7;

      const int32_t result = FindTemplate(*fixture.world, 1, c.direction);

      // From ip 3 the template at 31995 lies 8 words back round the pool, so the result is 3 - 8 =
      // -5, not the address 31995.
      EXPECT_EQ(result, c.found ? c.expected : c.p);
      EXPECT_EQ(cell.age, c.found ? 7 : 8);
      EXPECT_EQ(cell.ip, c.p);
    }
  }
}

// The indexed search against the literal one on pools from empty to thick with templates, the
// index kept by PoolWrite between searches, with every reach, direction and ip that a record can
// hold (ips beyond 31999 come from loaded files).
TEST(FindTemplate, TheIndexGivesTheLiteralResult) {
  std::mt19937 generator(4242);
  const auto draw = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(generator); };
  const int16_t ranges[] = {-3, 0, 1, 2, 5, 20, 300, 2500, 16000, 32767};
  for (const int templatesPerThousand : {0, 1, 10, 100, 400}) {
    SCOPED_TRACE(templatesPerThousand);
    auto world = std::make_unique<World>();
    // clang-format off
    const auto randomWord = [&] {
      // Adding 42 up to five times gives each opcode byte that means TEMP, from 40 to 250; a sixth
      // step would not fit in the byte. The fields are random, so many of these templates do not
      // match the key.
      if (draw(0, 999) < templatesPerThousand) return static_cast<uint16_t>((TEMP + 42 * draw(0, 5)) << 8 | draw(0, 255));
      uint16_t word = static_cast<uint16_t>(draw(0, 65535));
      // The six TEMP bytes are all even, so flipping the lowest opcode bit adds one, as 82 becomes
      // 83, which is 41 mod 42. Without this, the pool meant to have no templates would have some.
      if (OpcodeOf(word) == TEMP) word = static_cast<uint16_t>(word ^ 0x0100);
      return word;
    };
    // clang-format on
    for (int32_t a = 0; a < poolSize; ++a) world->pool[a] = static_cast<int16_t>(randomWord());
    // The fill above writes the pool directly, past PoolWrite, so the index has to be made from
    // the finished pool here.
    RebuildIndexes(*world);
    Cell& cell = world->cells[1];
    cell.alive = 1;
    for (int search = 0; search < 3000; ++search) {
      for (int write = draw(0, 20); write > 0; --write) PoolWrite(*world, draw(0, poolSize - 1), randomWord(), 0);
      world->settings.searchConstant = draw(0, 3) != 0;
      // One range in five comes from all 16-bit values, negative ones included; the others come
      // from the list, which favours the limits 0 and 1 and reaches that go round the pool.
      world->settings.searchRange = draw(0, 4) == 0 ? static_cast<int16_t>(draw(-32768, 32767)) : ranges[draw(0, 9)];
      // Half of the lengths are short, 0 among them, because large ones times the range nearly
      // always give a reach beyond the pool.
      cell.length = static_cast<uint16_t>(draw(0, 1) == 0 ? draw(0, 40) : draw(0, 65535));
      cell.ip = static_cast<uint16_t>(draw(0, 9) == 0 ? draw(0, 65535) : draw(0, poolSize - 1));
      const auto direction = static_cast<uint16_t>(draw(0, 2));
      SCOPED_TRACE(testing::Message() << "ip " << cell.ip << " range " << world->settings.searchRange << " constant "
                                      << world->settings.searchConstant << " length " << cell.length << " direction "
                                      << direction);
      // Both searches must start from the same age, since a failed one raises it; hence the second
      // reset below, after the literal search's age has been saved.
      cell.age = 0;
      const int32_t expected = literal::FindTemplate(*world, 1, direction);
      const int32_t expectedAge = cell.age;
      cell.age = 0;
      ASSERT_EQ(FindTemplate(*world, 1, direction), expected);
      ASSERT_EQ(cell.age, expectedAge);
    }
  }
}

// The start-up self-test's sweep: one template at each distance around the key, reach 20.
TEST(FindTemplate, SingleTemplateIsFoundAtEveryDistanceBelowTheReach) {
  // The key stands in the middle of the pool, so no distance in the sweep crosses either end.
  for (int32_t distance = -25; distance <= 25; ++distance) {
    if (distance == 0) continue;
    SCOPED_TRACE(distance);
    SearchWorld fixture;
    Cell& cell = fixture.Searcher(16000, ADDR_AX_AX, 20, true, 10);
    PoolWrite(*fixture.world, 16000 + distance, TEMP_AX_AX, 0);
    // A reach of 20 takes in distances 1 to 19 on either side, that is 15981 to 16019.
    const bool reachable = distance >= -19 && distance <= 19;
    EXPECT_EQ(FindTemplate(*fixture.world, 1, searchBoth), reachable ? 16000 + distance : 16000);
    EXPECT_EQ(cell.age, reachable ? 0 : 1);
  }
}

TEST(FindTemplate, EveryFailedSearchAgesByExactlyOne) {
  SearchWorld fixture;
  Cell& cell = fixture.Searcher(500, ADDR_AX_AX, 2500, true, 10);
  for (int search = 1; search <= 3; ++search) {
    // No template is written and the ip stays put, so each round repeats the same failing search
    // and the age runs 1, 2, 3.
    EXPECT_EQ(FindTemplate(*fixture.world, 1, searchBoth), 500);
    EXPECT_EQ(cell.age, search);
  }
}

}  // namespace
}  // namespace poolsim::engine
