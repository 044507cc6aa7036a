#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <random>
#include <utility>
#include <vector>

#include "engine/reaper.h"
#include "reference/literal_versions.h"
#include "world_fixture.h"

namespace poolsim::engine_test {
namespace {

using engine::BuildReaperQueue;
using engine::KillCell;
using engine::slotCount;

// The exchange sort as a plain procedure over (age, tag) pairs, to compare the engine's against.
void ReferenceSort(std::vector<std::pair<int32_t, int>>& records) {
  for (size_t i = 0; i < records.size(); ++i) {
    for (size_t j = i; j < records.size(); ++j) {
      if (records[i].first > records[j].first) std::swap(records[i], records[j]);
    }
  }
}

// The moves the sort reports, by the hook whatever follows an organism by its slot relies on.
struct ReportedMoves {
  int calls = 0;
  std::vector<engine::RecordMove> moves;

  void Install(World& world) {
    world.hooks.traceContext = this;
    world.hooks.recordsMoved = [](void* context, World&, const engine::RecordMove* sorted, int count) {
      auto& reported = *static_cast<ReportedMoves*>(context);
      ++reported.calls;
      reported.moves.insert(reported.moves.end(), sorted, sorted + count);
    };
  }
};

// Each record is tagged by its start so that the test can tell which record landed in which slot;
// the reported moves must carry every slot's record from where it stood to where it landed.
void CheckSortAgainstReference(World& world) {
  std::vector<std::pair<int32_t, int>> expected;
  std::vector<int> liveSlots;
  for (int slot = 1; slot <= slotCount; ++slot) {
    if (world.cells[slot].alive != 0) {
      expected.emplace_back(world.cells[slot].age, world.cells[slot].start);
      liveSlots.push_back(slot);
    }
  }
  std::vector<Cell> before(world.cells.begin(), world.cells.end());
  ReferenceSort(expected);
  ReportedMoves reported;
  reported.Install(world);
  BuildReaperQueue(world);
  world.hooks.recordsMoved = nullptr;

  ASSERT_EQ(world.reaperQueue.count, static_cast<int16_t>(liveSlots.size()));
  for (size_t i = 0; i < liveSlots.size(); ++i) {
    const Cell& cell = world.cells[liveSlots[i]];
    ASSERT_EQ(world.reaperQueue.entries[i + 1], liveSlots[i]);
    ASSERT_EQ(cell.start, expected[i].second) << "slot " << liveSlots[i];
    ASSERT_EQ(cell.age, expected[i].first);
  }
  for (int slot = 0; slot <= slotCount; ++slot) {
    if (before[slot].alive == 0) {
      ASSERT_EQ(world.cells[slot].start, before[slot].start) << "dead slot " << slot;
    }
  }
  ASSERT_EQ(reported.calls, reported.moves.empty() ? 0 : 1) << "one call per sort that moved records";
  std::vector<int> originOf(slotCount + 1);
  for (int slot = 0; slot <= slotCount; ++slot) originOf[slot] = slot;
  for (const engine::RecordMove& move : reported.moves) {
    ASSERT_EQ(originOf[move.to], move.to) << "slot " << move.to << " reported twice";
    ASSERT_NE(move.to, move.from);
    originOf[move.to] = move.from;
  }
  for (int slot = 0; slot <= slotCount; ++slot) {
    ASSERT_EQ(world.cells[slot].start, before[originOf[slot]].start) << "slot " << slot;
  }
}

TEST(BuildReaperQueue, MatchesTheExchangeSortOnRandomTables) {
  std::mt19937 generator(20240601);
  auto world = EmptyWorld();
  for (int table = 0; table < 300; ++table) {
    SCOPED_TRACE(table);
    // Mostly small tables over a few distinct ages, so that ties are everywhere; every 25th one
    // fills the whole table with a wide spread of ages, negative ones included.
    const bool full = table % 25 == 0;
    const int used = full ? slotCount : std::uniform_int_distribution<int>(0, 80)(generator);
    const int distinctAges = std::uniform_int_distribution<int>(1, full ? 5000 : 6)(generator);
    std::uniform_int_distribution<int> ageOf(-distinctAges / 2, distinctAges - distinctAges / 2);
    std::bernoulli_distribution live(full ? 1.0 : 0.6);
    for (int slot = 0; slot <= slotCount; ++slot) {
      Cell& cell = world->cells[slot];
      cell = Cell{};
      cell.start = static_cast<uint16_t>(slot);
      if (slot >= 1 && slot <= used && live(generator)) {
        cell.alive = 1;
        cell.age = ageOf(generator);
      } else {
        cell.age = ageOf(generator);  // dead records keep their ages and must stay put
      }
    }
    CheckSortAgainstReference(*world);
  }
}

// Whole tables, record for record, against the literal procedure: the shapes that the cycle
// produces (sorted runs with young newcomers, long trains of one age with a few younger records
// among them, whose turns come one per younger record), the worst case for exchanges
// (descending), and tables with a handful of ages where ties decide every slot.
TEST(BuildReaperQueue, MovesEveryRecordAsTheLiteralSortDoes) {
  enum class Shape { random, fewAges, descending, sortedWithNewcomers, allEqual, fewYounger, someYounger };
  struct Case {
    Shape shape;
    int used;     // slots 1..used may be live
    double live;  // chance that such a slot is live
  };
  // clang-format off
  const Case cases[] = {
      {Shape::random, slotCount, 1.0},      {Shape::random, 300, 0.5},
      {Shape::fewAges, slotCount, 1.0},     {Shape::fewAges, 700, 0.7},
      {Shape::descending, slotCount, 1.0},  {Shape::descending, 100, 0.9},
      {Shape::sortedWithNewcomers, slotCount, 0.95}, {Shape::sortedWithNewcomers, 900, 1.0},
      {Shape::allEqual, slotCount, 0.8},    {Shape::random, 2, 1.0},
      {Shape::fewYounger, slotCount, 1.0},  {Shape::fewYounger, 400, 0.9},
      {Shape::someYounger, slotCount, 0.9},
  };
  // clang-format on
  std::mt19937 generator(77);
  for (const Case& c : cases) {
    for (int round = 0; round < 8; ++round) {
      SCOPED_TRACE(testing::Message() << "shape " << static_cast<int>(c.shape) << " used " << c.used << " round "
                                      << round);
      auto world = EmptyWorld();
      std::bernoulli_distribution live(c.live);
      std::uniform_int_distribution<int32_t> wide(-2147483647 - 1, 2147483647);
      std::uniform_int_distribution<int32_t> few(0, 3);
      std::uniform_int_distribution<int32_t> young(0, 15);
      std::bernoulli_distribution newcomer(0.05);
      std::bernoulli_distribution rareYoung(0.01);
      std::bernoulli_distribution youngerOfTwo(0.04);
      for (int slot = 0; slot <= slotCount; ++slot) {
        Cell& cell = world->cells[slot];
        cell.start = static_cast<uint16_t>(slot * 13);
        cell.length = static_cast<uint16_t>(slot);
        cell.registers = {static_cast<int16_t>(slot), 1, 2, static_cast<int16_t>(-slot)};
        cell.name.length = static_cast<uint8_t>(slot % 8);
        cell.alive = slot >= 1 && slot <= c.used && live(generator) ? 1 : 0;
        switch (c.shape) {
          case Shape::random: cell.age = wide(generator); break;
          case Shape::fewAges: cell.age = few(generator); break;
          case Shape::descending: cell.age = 5000 - slot / 2; break;
          case Shape::sortedWithNewcomers: cell.age = newcomer(generator) ? young(generator) : 100 + slot / 3; break;
          case Shape::allEqual: cell.age = -3; break;
          case Shape::fewYounger: cell.age = rareYoung(generator) ? few(generator) : 9; break;
          case Shape::someYounger: cell.age = youngerOfTwo(generator) ? few(generator) : 9 + slot % 2; break;
        }
      }
      auto literalWorld = std::make_unique<World>(*world);
      BuildReaperQueue(*world);
      literal::BuildReaperQueue(*literalWorld);
      ASSERT_EQ(world->reaperQueue.count, literalWorld->reaperQueue.count);
      for (int k = 1; k <= world->reaperQueue.count; ++k) {
        ASSERT_EQ(world->reaperQueue.entries[k], literalWorld->reaperQueue.entries[k]);
      }
      for (int slot = 0; slot <= slotCount; ++slot) {
        std::array<uint8_t, engine::cellRecordBytes> fast{}, expected{};
        engine::EncodeCell(world->cells[slot], fast.data());
        engine::EncodeCell(literalWorld->cells[slot], expected.data());
        ASSERT_EQ(fast, expected) << "slot " << slot;
      }
    }
  }
}

// Ages [5, 5, 3] become [3, 5, 5] with the two 5s exchanged: the 3 is swapped with the first 5
// when the first position takes its minimum. A stable sort would keep the 5s in order.
TEST(BuildReaperQueue, TiedRecordsMoveAsTheExchangeOrderDictates) {
  auto world = EmptyWorld();
  PlaceCell(*world, 1, 100, 10, 5);
  PlaceCell(*world, 3, 200, 10, 5);
  PlaceCell(*world, 6, 300, 10, 3);
  BuildReaperQueue(*world);
  EXPECT_EQ(world->reaperQueue.count, 3);
  EXPECT_EQ(world->cells[1].start, 300);
  EXPECT_EQ(world->cells[3].start, 200);
  EXPECT_EQ(world->cells[6].start, 100);
}

TEST(BuildReaperQueue, EqualAgesAreNeverExchanged) {
  auto world = EmptyWorld();
  for (int slot = 1; slot <= 5; ++slot) PlaceCell(*world, slot, static_cast<uint16_t>(slot * 100), 10, -7);
  BuildReaperQueue(*world);
  for (int slot = 1; slot <= 5; ++slot) EXPECT_EQ(world->cells[slot].start, slot * 100);
}

TEST(BuildReaperQueue, AgesCompareAsSigned32Bit) {
  auto world = EmptyWorld();
  PlaceCell(*world, 1, 100, 10, 2147483647);
  PlaceCell(*world, 2, 200, 10, -2147483647 - 1);
  BuildReaperQueue(*world);
  EXPECT_EQ(world->cells[1].start, 200);
  EXPECT_EQ(world->cells[2].start, 100);
}

struct KillCase {
  int16_t failedBefore;
  uint16_t length, daughterLength;
  bool alive;
  int16_t failedAfter;
  int32_t memSpaceAfter;  // from 1000
};

TEST(KillCell, RaisesTheFailedSizeAndGivesBackTheWords) {
  // clang-format off
  const std::vector<KillCase> cases = {
      {0, 50, 10, true, 0, 940},     // no failure this cycle: nothing to raise
      {30, 50, 0, true, 51, 950},
      {30, 50, 80, true, 81, 870},   // raised past the genome, then past the daughter area
      {60, 50, 80, true, 81, 870},
      {50, 50, 0, true, 50, 950},    // equal sizes are not raised
      {80, 50, 80, true, 80, 870},
      {100, 50, 80, true, 100, 870},
      {-5, 50, 80, true, -5, 870},
      {30, 50, 10, false, 51, 1000},  // a free slot gives nothing back
      {30, 32767, 0, true, -32768, 1000 - 32767},  // length + 1 is taken in 16 bits
  };
  // clang-format on
  for (const KillCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.failedBefore << " " << c.length << " " << c.daughterLength);
    auto world = EmptyWorld();
    HookRecorder recorder;
    recorder.Install(*world);
    Cell& cell = PlaceCell(*world, 7, 400, c.length, 12);
    cell.daughterStart = 5000;
    cell.daughterLength = c.daughterLength;
    cell.alive = c.alive ? 1 : 0;
    world->counters.memSpace = 1000;
    world->counters.failedRequestSize = c.failedBefore;
    Cell expectedRecord = cell;
    expectedRecord.alive = 0;

    KillCell(*world, 7);
    EXPECT_EQ(world->counters.failedRequestSize, c.failedAfter);
    EXPECT_EQ(world->counters.memSpace, c.memSpaceAfter);
    EXPECT_EQ(cell.alive, 0);
    EXPECT_EQ(world->events.deaths, c.alive ? 1 : 0) << "only a live cell dies";
    // Nothing but the live flag changes, so the dead genome stays where the viewers find it.
    EXPECT_EQ(cell.start, expectedRecord.start);
    EXPECT_EQ(cell.length, expectedRecord.length);
    EXPECT_EQ(cell.daughterStart, expectedRecord.daughterStart);
    EXPECT_EQ(cell.daughterLength, expectedRecord.daughterLength);
    EXPECT_EQ(cell.age, expectedRecord.age);
    const std::vector<HookCall> expected = {{"erase", 7, 0}};
    EXPECT_EQ(recorder.calls, expected);
  }
}

}  // namespace
}  // namespace poolsim::engine_test
