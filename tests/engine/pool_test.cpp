#include "engine/pool.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace poolsim::engine {
namespace {

// The result is the remainder that is never negative, which C++'s % does not give by itself:
// -64001 % 32000 is -1, and one pool size more makes 31999. At the int32_t limits the expected
// words are 27647 for the maximum and 4352 for the minimum.
TEST(WrapAddress, EveryAddressLandsInThePool) {
  const struct {
    int32_t address;
    int32_t expected;
  } cases[] = {
      {0, 0},
      {31999, 31999},
      {32000, 0},
      {-1, 31999},
      {-32000, 0},
      {-64001, 31999},
      {64005, 5},
      {std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::max() % 32000},
      {std::numeric_limits<int32_t>::min(), 32000 - static_cast<int32_t>(2147483648LL % 32000)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    EXPECT_EQ(WrapAddress(c.address), c.expected);
  }
}

TEST(PoolRead, ReadsTheWrappedWord) {
  auto world = std::make_unique<World>();
  world->pool[0] = 11;
  world->pool[31999] = -22;
  EXPECT_EQ(PoolRead(*world, -1), -22);
  EXPECT_EQ(PoolRead(*world, 32000), 11);
  EXPECT_EQ(PoolRead(*world, -64001), -22);
}

// The writer in slot 3 owns the genome [100, 120) and, where a case gives one, a daughter area.
struct WriteCase {
  std::string name;
  int32_t address;
  int32_t value;
  int32_t writer;
  bool writeRestrict;
  uint16_t daughterStart;
  uint16_t daughterLength;
  int32_t storedAt;  // the pool word the value lands in, -1 when the write is refused
  int16_t stored;    // what that word then holds
  // Expected only where the restriction is on and the write lands in the writer's own genome.
  bool mutant;
  int32_t ageDelta;
};

// Both areas include their first word and exclude start + length, so the genome at 100 with 20
// words takes 100 to 119 and refuses 120.
TEST(PoolWrite, WriteRestriction) {
  const std::vector<WriteCase> cases = {
      {"into the own genome: written, Mutant", 105, 7, 3, true, 0, 0, 105, 7, true, 0},
      {"the genome's first word", 100, 7, 3, true, 0, 0, 100, 7, true, 0},
      {"one past the genome: refused", 120, 7, 3, true, 0, 0, -1, 0, false, 1},
      {"one before the genome: refused", 99, 7, 3, true, 0, 0, -1, 0, false, 1},
      {"into the daughter area: written, not Mutant", 205, 7, 3, true, 200, 10, 205, 7, false, 0},
      {"one past the daughter area: refused", 210, 7, 3, true, 200, 10, -1, 0, false, 1},
      {"a daughter area of length 0 admits nothing", 200, 7, 3, true, 200, 0, -1, 0, false, 1},
      {"the system writes anywhere and marks nobody", 105, 7, 0, true, 0, 0, 105, 7, false, 0},
      {"a negative writer is the system too", 5000, 7, -4, true, 0, 0, 5000, 7, false, 0},
      {"unrestricted: the own genome stays unmarked", 105, 7, 3, false, 0, 0, 105, 7, false, 0},
      {"unrestricted: anywhere", 5000, 7, 3, false, 0, 0, 5000, 7, false, 0},
      {"the address wraps before the test", 105 + 32000, 7, 3, true, 0, 0, 105, 7, true, 0},
      {"only the low 16 bits are stored", 105, 65536 + 1, 3, true, 0, 0, 105, 1, true, 0},
      {"a negative value", 105, -1, 3, true, 0, 0, 105, -1, true, 0},
      {"0xFFFF reads back as -1", 105, 0xFFFF, 3, true, 0, 0, 105, -1, true, 0},
  };
  for (const WriteCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto world = std::make_unique<World>();
    world->settings.writeRestrict = c.writeRestrict;
    Cell& cell = world->cells[3];
    cell.alive = 1;
    cell.start = 100;
    cell.length = 20;
    cell.daughterStart = c.daughterStart;
    cell.daughterLength = c.daughterLength;
    cell.age = 40;
    // The whole pool is kept, so a write that strays to some other word fails the case too.
    const auto before = world->pool;

    PoolWrite(*world, c.address, c.value, c.writer);

    auto expected = before;
    // For a refused write the expected pool stays equal to the copy.
    if (c.storedAt >= 0) expected[c.storedAt] = c.stored;
    EXPECT_TRUE(world->pool == expected);
    EXPECT_EQ(cell.flags, c.mutant ? flagMutant : 0);
    EXPECT_EQ(cell.age, 40 + c.ageDelta);
  }
}

// The end of an area may equal the pool size without wrapping: 31999 is still inside, while 32000
// becomes 0 and is refused.
TEST(PoolWrite, GenomeEndingAtThePoolsEnd) {
  auto world = std::make_unique<World>();
  Cell& cell = world->cells[1];
  cell.alive = 1;
  cell.start = 31990;
  cell.length = 10;  // start + length = 32000

  PoolWrite(*world, 31999, 5, 1);
  EXPECT_EQ(world->pool[31999], 5);
  EXPECT_EQ(cell.age, 0);

  // 32000 wraps to 0, which lies outside both areas.
  PoolWrite(*world, 32000, 6, 1);
  EXPECT_EQ(world->pool[0], 0);
  EXPECT_EQ(cell.age, 1);

  // The area now covers words 0 to 2, so the same write passes and the age stays at the 1 left by
  // the refusal.
  cell.daughterStart = 0;
  cell.daughterLength = 3;
  PoolWrite(*world, 32000, 6, 1);
  EXPECT_EQ(world->pool[0], 6);
  EXPECT_EQ(cell.age, 1);
}

// The live flag plays no part in the test of areas: 300 lies outside 100 to 119, so the write
// costs a dead cell an age step as well.
TEST(PoolWrite, DeadWriterIsStillRestricted) {
  auto world = std::make_unique<World>();
  Cell& cell = world->cells[2];
  cell.alive = 0;
  cell.start = 100;
  cell.length = 20;
  PoolWrite(*world, 300, 9, 2);
  EXPECT_EQ(world->pool[300], 0);
  EXPECT_EQ(cell.age, 1);
}

}  // namespace
}  // namespace poolsim::engine
