// The daughter allocator with its area map against the cell-by-cell scan, on worlds built to make
// the scan's chain of candidates long and its corners frequent: free stretches of exactly the
// requested size and one word more, areas side by side, slot order unrelated to address order,
// one-word areas, stale records, areas reaching past the pool's end, a start near the wrap.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/division.h"
#include "engine/indexes.h"
#include "reference/literal_versions.h"
#include "world_fixture.h"

namespace poolsim::engine_test {
namespace {

using engine::slotCount;

struct SearchShape {
  std::string name;
  int areas;                  // genomes and daughter areas laid out one after the other
  bool packed = false;        // free stretches of at most one word more than the request, seldom that
  bool oneWordAreas = false;  // genomes of one word, daughter areas of one or two
  bool zeroLength = false;    // records of length 0 among the used slots, some live
  bool overlapping = false;   // two live areas sharing words
  bool pastTheEnd = false;    // live areas reaching past word 31997 or lying beyond the pool
};

class ShapeBuilder {
 public:
  ShapeBuilder(const SearchShape& shape, std::mt19937& generator) : shape_(shape), generator_(generator) {}

  std::unique_ptr<World> Build() {
    auto world = EmptyWorld();
    size_ = Draw(0, 3) == 0 ? Draw(3, 120) : Pick({3, 4, 5, 23, 24, 46});
    // The laid-out part may start anywhere, so that both the stretch before the wrap and the one
    // after it are sometimes crowded and sometimes empty.
    int32_t at = shape_.packed || Draw(0, 1) == 0 ? Draw(0, 40) : Draw(0, 31000);
    std::vector<Cell> records;
    std::vector<int> withoutDaughter;
    for (int k = 0; k < shape_.areas && at <= 31997; ++k) {
      const int32_t length = AreaLength();
      const bool asDaughter = !withoutDaughter.empty() && Draw(0, 2) == 0;
      if (asDaughter) {
        const int index = Draw(0, static_cast<int>(withoutDaughter.size()) - 1);
        Cell& owner = records[withoutDaughter[index]];
        withoutDaughter.erase(withoutDaughter.begin() + index);
        owner.daughterStart = static_cast<uint16_t>(at);
        owner.daughterLength = static_cast<uint16_t>(shape_.oneWordAreas && Draw(0, 5) == 0 ? Draw(1, 2) : length);
        at += owner.daughterLength;
      } else {
        Cell cell;
        cell.start = static_cast<uint16_t>(at);
        cell.length = static_cast<uint16_t>(shape_.oneWordAreas && Draw(0, 5) == 0 ? 1 : length);
        cell.ip = cell.start;
        cell.alive = 1;
        cell.color = 1;
        at += cell.length;
        withoutDaughter.push_back(static_cast<int>(records.size()));
        records.push_back(cell);
      }
      at += Gap();
    }
    // Records of dead cells keep their fields, lying over live areas and free words alike.
    const int deadCount = Draw(0, 1 + static_cast<int>(records.size()) / 8);
    for (int k = 0; k < deadCount && static_cast<int>(records.size()) < slotCount; ++k) {
      Cell dead;
      dead.start = static_cast<uint16_t>(Draw(0, 31990));
      dead.length = static_cast<uint16_t>(Draw(1, 60));
      if (Draw(0, 1) == 0) {
        dead.daughterStart = static_cast<uint16_t>(Draw(0, 31990));
        dead.daughterLength = static_cast<uint16_t>(Draw(3, 60));
      }
      records.push_back(dead);
    }
    if (records.empty()) records.push_back(Cell{});
    if (static_cast<int>(records.size()) > slotCount) records.resize(slotCount);
    Corrupt(records);

    // The slot order is unrelated to the address order: the first area met in the scan is
    // rarely the nearest.
    std::shuffle(records.begin(), records.end(), generator_);
    int32_t held = 0;
    for (size_t k = 0; k < records.size(); ++k) {
      world->cells[k + 1] = records[k];
      if (records[k].alive != 0) held += records[k].length + records[k].daughterLength;
    }
    world->counters.highestSlot = static_cast<int16_t>(records.size());
    world->counters.memSpace = held;
    world->counters.allocStart = AllocStart(*world);
    if (Draw(0, 5) == 0) world->counters.failedRequestSize = static_cast<int16_t>(Draw(1, 130));
    return world;
  }

  int32_t Size() {
    switch (Draw(0, 9)) {
      case 0: return Draw(-3, 140);
      case 1: return Pick({4096, 5000, 32767});
      case 2: return size_ + Draw(-1, 1);
      default: return size_;
    }
  }

  int Draw(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(generator_); }

 private:
  int Pick(std::initializer_list<int> choices) {
    return *(choices.begin() + Draw(0, static_cast<int>(choices.size()) - 1));
  }

  int32_t AreaLength() { return shape_.packed || Draw(0, 1) == 0 ? size_ + Draw(-1, 1) + 1 : Draw(3, 90); }

  // Free stretches around the requested size decide whether the scan stops or goes on.
  int32_t Gap() {
    if (shape_.packed) {
      const int kind = Draw(0, 99);
      if (kind < 2) return size_ + 1;
      return kind < 40 ? 0 : kind < 55 ? 1 : kind < 70 ? size_ - 1 : size_;
    }
    switch (Draw(0, 7)) {
      case 0:
      case 1: return 0;
      case 2: return Draw(1, 2);
      case 3:
      case 4: return size_ + Draw(-1, 2);
      case 5: return Draw(0, 3 * size_);
      default: return Draw(0, 6) == 0 ? Draw(100, 3000) : Draw(0, size_);
    }
  }

  void Corrupt(std::vector<Cell>& records) {
    const auto any = [&]() -> Cell& { return records[Draw(0, static_cast<int>(records.size()) - 1)]; };
    if (shape_.zeroLength) {
      for (int k = Draw(1, 3); k > 0; --k) {
        Cell& cell = any();
        cell.length = 0;
        if (Draw(0, 1) == 0) {
          cell.alive = 1;
          cell.daughterStart = static_cast<uint16_t>(Draw(0, 31990));
          cell.daughterLength = static_cast<uint16_t>(Draw(0, 1) == 0 ? 0 : Draw(3, 200));
        }
      }
    }
    if (shape_.overlapping) {
      Cell& cell = any();
      const Cell& other = any();
      cell.alive = 1;
      cell.start = static_cast<uint16_t>(other.start + Draw(0, 5));
      if (cell.length == 0) cell.length = 10;
    }
    if (shape_.pastTheEnd) {
      Cell& cell = any();
      cell.alive = 1;
      cell.start = static_cast<uint16_t>(Draw(0, 1) == 0 ? Draw(31960, 31999) : Draw(32000, 65535));
      cell.length = static_cast<uint16_t>(Draw(1, 4000));
      cell.daughterLength = 0;
    }
  }

  // Where the search starts: the places where it is decided by a word, and the wrap.
  int32_t AllocStart(const World& world) {
    const Cell& cell = world.cells[Draw(1, world.counters.highestSlot)];
    switch (Draw(0, 5)) {
      case 0: return 0;
      case 1: return 31998 - size_ - Draw(-1, 3);
      case 2: return cell.start + cell.length + Draw(-2, 2);
      case 3: return cell.start + Draw(-2, 1);
      default: return Draw(0, 31997);
    }
  }

  const SearchShape& shape_;
  std::mt19937& generator_;
  int32_t size_ = 3;
};

void ExpectSameAllocatorState(const World& indexed, const World& plain) {
  for (int slot = 0; slot <= slotCount; ++slot) {
    std::array<uint8_t, engine::cellRecordBytes> a{}, b{};
    engine::EncodeCell(indexed.cells[slot], a.data());
    engine::EncodeCell(plain.cells[slot], b.data());
    ASSERT_EQ(a, b) << "slot " << slot;
  }
  ASSERT_EQ(indexed.counters.memSpace, plain.counters.memSpace);
  ASSERT_EQ(indexed.counters.allocStart, plain.counters.allocStart);
  ASSERT_EQ(indexed.counters.failedRequestSize, plain.counters.failedRequestSize);
}

// Each world takes a run of requests by random cells (live, dead and the injection record),
// granted areas joining the obstacles of the next request, with a new cycle now and then.
TEST(DaughterSearch, GivesWhatTheCellByCellScanGives) {
  const SearchShape shapes[] = {
      {"sparse", 30},
      {"half full", 400},
      {"crowded", 1400},
      {"packed", 4000, true},
      {"one-word areas", 600, false, true},
      {"packed with one-word areas", 4000, true, true},
      {"records of length 0", 300, false, false, true},
      {"overlapping areas", 300, false, false, false, true},
      {"areas past the end", 300, false, false, false, false, true},
  };
  std::mt19937 generator(20240611);
  for (const SearchShape& shape : shapes) {
    for (int round = 0; round < 120; ++round) {
      SCOPED_TRACE(shape.name + " round " + std::to_string(round));
      ShapeBuilder builder(shape, generator);
      auto plain = builder.Build();
      auto indexed = std::make_unique<World>(*plain);
      engine::RebuildIndexes(*indexed);
      HookRecorder plainHooks, indexedHooks;
      plainHooks.Install(*plain);
      indexedHooks.Install(*indexed);
      for (int request = 0; request < 8; ++request) {
        const int top = plain->counters.highestSlot;
        const auto slot = static_cast<uint16_t>(builder.Draw(0, 9) == 0 ? 0 : builder.Draw(1, top));
        const auto wanted = static_cast<int16_t>(builder.Size());
        SCOPED_TRACE(testing::Message() << "request " << request << " slot " << slot << " size " << wanted
                                        << " allocStart " << plain->counters.allocStart);
        int16_t plainSize = wanted, indexedSize = wanted;
        literal::AllocateDaughter(*plain, slot, plainSize);
        engine::AllocateDaughter(*indexed, slot, indexedSize);
        ASSERT_EQ(indexedSize, plainSize);
        ASSERT_EQ(indexedHooks.calls, plainHooks.calls);
        ASSERT_NO_FATAL_FAILURE(ExpectSameAllocatorState(*indexed, *plain));
        if (builder.Draw(0, 3) == 0) {
          plain->counters.failedRequestSize = 0;
          indexed->counters.failedRequestSize = 0;
        }
      }
    }
  }
}

}  // namespace
}  // namespace poolsim::engine_test
