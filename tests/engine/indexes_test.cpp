#include "engine/indexes.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/reaper.h"
#include "engine/division.h"
#include "engine/pool.h"
#include "engine/validate_indexes.h"
#include "world_fixture.h"

namespace poolsim::engine_test {
namespace {

using engine::Indexes;
using engine::RebuildIndexes;
using engine::slotCount;

// What the maintained indexes must equal: the same indexes built afresh, once the tree of free
// stretches has been brought up to date as the allocator does before it reads it. Owners count
// only for covered words, and nothing of the area map counts once it has given up on overlapping
// areas. The check of the checking builds, which derives them its own way and passes over what is
// still to be brought up to date, must agree.
void ExpectIndexesAsRebuilt(const World& world) {
  ASSERT_EQ(engine::FindIndexFault(world), "");
  auto fresh = std::make_unique<World>(world);
  RebuildIndexes(*fresh);
  auto current = std::make_unique<World>(world);
  engine::BringStretchesUpToDate(*current);
  ASSERT_EQ(engine::FindIndexFault(*current), "");
  const Indexes& kept = current->indexes;
  const Indexes& built = fresh->indexes;
  ASSERT_EQ(kept.staleStretchNodes, built.staleStretchNodes);
  ASSERT_EQ(kept.templateWords, built.templateWords);
  ASSERT_EQ(kept.liveSlots, built.liveSlots);
  ASSERT_EQ(kept.zeroLengthSlots, built.zeroLengthSlots);
  if (kept.areasOverlap) return;
  ASSERT_FALSE(built.areasOverlap);
  ASSERT_EQ(kept.coveredWords, built.coveredWords);
  ASSERT_EQ(kept.freeAtLow, built.freeAtLow);
  ASSERT_EQ(kept.freeAtHigh, built.freeAtHigh);
  ASSERT_EQ(kept.freeLongest, built.freeLongest);
  // The codes may differ, by the keys that the age sort moved with the records; the areas they
  // name may not.
  for (int word = 0; word < engine::poolSize; ++word) {
    if (engine::TestBit(built.coveredWords.data(), word)) {
      ASSERT_EQ(engine::OwnerSlot(kept, kept.owner[word]), engine::OwnerSlot(built, built.owner[word])) << word;
      ASSERT_EQ(kept.owner[word] & 1, built.owner[word] & 1) << word;
    }
  }
}

void ExpectSameWorlds(const World& indexed, const World& plain) {
  for (int slot = 0; slot <= slotCount; ++slot) {
    std::array<uint8_t, engine::cellRecordBytes> a{}, b{};
    engine::EncodeCell(indexed.cells[slot], a.data());
    engine::EncodeCell(plain.cells[slot], b.data());
    ASSERT_EQ(a, b) << "slot " << slot;
  }
  ASSERT_EQ(indexed.pool, plain.pool);
  ASSERT_EQ(indexed.randomState, plain.randomState);
  const engine::SimCounters& x = indexed.counters;
  const engine::SimCounters& y = plain.counters;
  ASSERT_EQ(x.memSpace, y.memSpace);
  ASSERT_EQ(x.allocStart, y.allocStart);
  ASSERT_EQ(x.failedRequestSize, y.failedRequestSize);
  ASSERT_EQ(x.lastDaughterSlot, y.lastDaughterSlot);
  ASSERT_EQ(x.highestSlot, y.highestSlot);
  ASSERT_EQ(indexed.reaperQueue.count, plain.reaperQueue.count);
  ASSERT_EQ(indexed.reaperQueue.entries, plain.reaperQueue.entries);
}

// Worlds from sparse to crowded, in the shapes a run makes (areas side by side, lowest slots in
// use) and in the shapes only a loaded system makes: areas that overlap, records of length 0
// among the used slots, live cells above highestSlot, a negative allocStart.
struct Shape {
  std::string name;
  int cells;
  int gap;  // largest free stretch between neighbouring areas
  bool overlapping = false;
  bool zeroLength = false;
  bool liveAboveHighest = false;
  bool negativeStart = false;
  int longest = 60;  // longest genome or daughter area
};

std::unique_ptr<World> RandomWorld(const Shape& shape, std::mt19937& generator) {
  const auto draw = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(generator); };
  auto world = EmptyWorld();
  int32_t at = draw(0, 200);
  for (int slot = 1; slot <= shape.cells && at < 31000; ++slot) {
    const auto length = static_cast<uint16_t>(draw(shape.longest < 3 ? 1 : 3, shape.longest));
    Cell& cell = PlaceCell(*world, slot, static_cast<uint16_t>(at), length, draw(-50, 5000));
    at += length + draw(0, shape.gap);
    if (draw(0, 2) == 0 && at < 31000) {
      cell.daughterStart = static_cast<uint16_t>(at);
      cell.daughterLength = static_cast<uint16_t>(draw(shape.longest < 3 ? 1 : 3, shape.longest));
      world->counters.memSpace += cell.daughterLength;
      at += cell.daughterLength + draw(0, shape.gap);
    }
    if (draw(0, 9) == 0) cell.alive = 0;
  }
  const int used = world->counters.highestSlot;
  if (shape.overlapping && used >= 2) {
    world->cells[draw(1, used)].start = world->cells[draw(1, used)].start;
  }
  if (shape.zeroLength && used >= 1) world->cells[draw(1, used)].length = 0;
  if (shape.liveAboveHighest && used >= 2) world->counters.highestSlot = static_cast<int16_t>(draw(1, used - 1));
  world->counters.allocStart = shape.negativeStart ? -draw(1, 60) : draw(0, 31990);
  return world;
}

// Where the search arrives at a free stretch depends on the obstacle it passed last: two words past
// that obstacle's end. A one-word obstacle right before the stretch is passed only when it has
// the lower slot of the two that meet the candidate.
TEST(Indexes, TheSearchArrivesAtAFreeStretchAsItWouldStepByStep) {
  struct Area {
    int slot;
    uint16_t start, length;
  };
  struct Case {
    std::string name;
    std::vector<Area> areas;
    int32_t allocStart;
    int16_t size;
    uint16_t granted;
  };
  const std::vector<Case> cases = {
      {"past the obstacle before a one-word one: the stretch's first word", {{1, 10, 10}, {2, 20, 1}}, 8, 5, 21},
      {"past the one-word obstacle itself: one word later", {{2, 10, 10}, {1, 20, 1}}, 16, 5, 22},
      {"past a longer obstacle: one word into the stretch", {{1, 10, 10}, {2, 20, 2}}, 8, 5, 23},
      {"a stretch too short by one is passed", {{1, 10, 10}, {2, 25, 5}}, 8, 5, 31},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto plain = EmptyWorld();
    for (const Area& area : c.areas) PlaceCell(*plain, area.slot, area.start, area.length);
    PlaceCell(*plain, 3, 5000, 50);  // the asking cell, well away
    plain->counters.allocStart = c.allocStart;
    auto indexed = std::make_unique<World>(*plain);
    RebuildIndexes(*indexed);
    int16_t plainSize = c.size, indexedSize = c.size;
    engine::AllocateDaughter(*plain, 3, plainSize);
    engine::AllocateDaughter(*indexed, 3, indexedSize);
    EXPECT_EQ(plain->cells[3].daughterStart, c.granted);
    EXPECT_EQ(indexed->cells[3].daughterStart, c.granted);
    EXPECT_EQ(indexedSize, plainSize);
  }
}

// The indexed world and a plain copy go through the same random births, deaths, requests, sorts
// and pool writes: the indexed engine must do exactly what the plain procedures do, hook calls
// included, and its indexes must stay what a rebuild gives.
TEST(Indexes, EngineOperationsGiveThePlainResultsAndKeepTheIndexesCurrent) {
  const Shape shapes[] = {
      {"sparse", 40, 400},
      {"crowded", 1500, 4},
      {"full table", slotCount, 2},
      {"side by side", 600, 0},
      {"overlapping areas", 300, 30, true},
      {"a record of length 0", 300, 30, false, true},
      {"live cells above highestSlot", 300, 30, false, false, true},
      {"negative allocStart", 300, 30, false, false, false, true},
      {"areas of one and two words", 1200, 3, false, false, false, false, 2},
      {"long areas, long gaps", 200, 300, false, false, false, false, 2000},
  };
  std::mt19937 generator(99);
  const auto draw = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(generator); };
  for (const Shape& shape : shapes) {
    for (int round = 0; round < 3; ++round) {
      SCOPED_TRACE(shape.name + " round " + std::to_string(round));
      auto plain = RandomWorld(shape, generator);
      auto indexed = std::make_unique<World>(*plain);
      RebuildIndexes(*indexed);
      HookRecorder plainHooks, indexedHooks;
      plainHooks.Install(*plain);
      indexedHooks.Install(*indexed);

      for (int step = 0; step < 400; ++step) {
        const int operation = draw(0, 19);
        const int top = std::max<int>(1, std::min<int>(plain->counters.highestSlot + 2, slotCount));
        const auto slot = static_cast<uint16_t>(draw(operation == 0 || operation == 10 ? 0 : 1, top));
        SCOPED_TRACE(testing::Message() << "step " << step << " operation " << operation << " slot " << slot);
        if (operation <= 9) {
          const auto size = static_cast<int16_t>(draw(0, 3) == 0 ? draw(-5, 5000) : draw(3, 90));
          int16_t plainSize = size, indexedSize = size;
          AllocateDaughter(*plain, slot, plainSize);
          AllocateDaughter(*indexed, slot, indexedSize);
          ASSERT_EQ(indexedSize, plainSize);
        } else if (operation <= 14) {
          DivideCell(*plain, slot);
          DivideCell(*indexed, slot);
        } else if (operation <= 16) {
          engine::KillCell(*plain, slot);
          engine::KillCell(*indexed, slot);
        } else if (operation == 17) {
          engine::BuildReaperQueue(*plain);
          engine::BuildReaperQueue(*indexed);
        } else if (operation == 18) {
          // A new cycle: the refusal threshold starts over.
          plain->counters.failedRequestSize = 0;
          indexed->counters.failedRequestSize = 0;
        } else {
          const int32_t address = draw(0, engine::poolSize - 1);
          const auto word = static_cast<uint16_t>(draw(0, 65535));
          engine::PoolWrite(*plain, address, word, 0);
          engine::PoolWrite(*indexed, address, word, 0);
        }
        ASSERT_EQ(indexedHooks.calls, plainHooks.calls);
        ASSERT_NO_FATAL_FAILURE(ExpectSameWorlds(*indexed, *plain));
        ASSERT_NO_FATAL_FAILURE(ExpectIndexesAsRebuilt(*indexed));
      }
    }
  }
}

}  // namespace
}  // namespace poolsim::engine_test
