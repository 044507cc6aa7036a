// The reaper: the queue of live slots ordered by age, and the death of a cell.
//
// The queue names slots, not organisms. It is rebuilt every tenth cycle and otherwise only loses
// entries from its end, so whatever record a slot holds when its entry comes up is the one that
// dies, even a cell born into that slot since the rebuild, or none at all.
//
// The age sort moves records, not entries: afterwards the queue still lists the live slots in
// ascending order and the ages ascend along it. Which of several equal-aged records lands in which
// slot follows from one exchange order, and the slots show (cell viewer, save files), so that order
// is the definition: for i = 1..count and j = i..count, exchange the records of entries i and j
// when the one at i is strictly older. In step i the records taken into position i are the
// successive strictly younger ones after it: the first younger than the record at i, then the
// first after that which is younger than the one just taken, and so on, each leaving the record it
// replaced behind. A tree of minima finds each of them without looking at the positions between,
// so the sort costs a logarithm per exchange instead of a comparison per pair.
#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <utility>

#include "engine/cycle.h"
#include "engine/indexes.h"

namespace poolsim::engine {
namespace {

// Minima over the working ages, for "the first position at or after p whose age is below x" in
// logarithmic time. Leaves past the last position hold the largest age, which is below nothing.
class MinimumTree {
 public:
  void Build(const int32_t* ages, int count) {
    count_ = count;
    leaves_ = 1;
    while (leaves_ < count) leaves_ *= 2;
    for (int k = 0; k < leaves_; ++k) nodes_[leaves_ + k] = k < count ? ages[k] : largest;
    for (int v = leaves_ - 1; v >= 1; --v) nodes_[v] = std::min(nodes_[2 * v], nodes_[2 * v + 1]);
  }

  // count when there is none.
  int FirstBelow(int p, int32_t x) const {
    if (p >= count_) return count_;
    int v = leaves_ + p;
    // Up and to the right until a subtree holds a smaller age; the root's right edge ends it.
    while (nodes_[v] >= x) {
      while ((v & 1) != 0) v >>= 1;
      if (v == 0) return count_;
      ++v;
    }
    while (v < leaves_) {
      v *= 2;
      if (nodes_[v] >= x) ++v;
    }
    return v - leaves_;
  }

  // The exchanges only ever put a greater age where a smaller one was.
  void Raise(int p, int32_t age) {
    int v = leaves_ + p;
    nodes_[v] = age;
    for (v >>= 1; v >= 1; v >>= 1) {
      const int32_t least = std::min(nodes_[2 * v], nodes_[2 * v + 1]);
      if (nodes_[v] == least) break;
      nodes_[v] = least;
    }
  }

 private:
  static constexpr int32_t largest = std::numeric_limits<int32_t>::max();
  std::array<int32_t, 2 * slotCount> nodes_;
  int leaves_ = 1;
  int count_ = 0;
};

}  // namespace

void BuildReaperQueue(World& world) {
  // Areas that overlapped (a loaded system may hold such records) may have gone by now.
  if (world.indexes.built && world.indexes.areasOverlap) RebuildAreaMap(world);
  ReaperQueue& queue = world.reaperQueue;
  queue.count = 0;
  if (world.indexes.built) {
    for (int slot = NextLiveSlot(world, 1); slot <= slotCount; slot = NextLiveSlot(world, slot + 1)) {
      queue.entries[++queue.count] = static_cast<uint16_t>(slot);
    }
  } else {
    for (int slot = 1; slot <= slotCount; ++slot) {
      if (world.cells[slot].alive != 0) queue.entries[++queue.count] = static_cast<uint16_t>(slot);
    }
  }
  const int n = queue.count;
  if (n < 2) return;

  // The sort is played on (age, origin) pairs, origin being the queue position a record started
  // at; the records themselves move once, at the end.
  std::array<int32_t, slotCount> ages;
  std::array<uint16_t, slotCount> origins;
  for (int k = 0; k < n; ++k) {
    ages[k] = world.cells[queue.entries[k + 1]].age;
    origins[k] = static_cast<uint16_t>(k);
  }
  MinimumTree tree;
  tree.Build(ages.data(), n);

  for (int i = 0; i < n; ++i) {
    int32_t held = ages[i];
    uint16_t heldOrigin = origins[i];
    for (int j = tree.FirstBelow(i + 1, held); j < n; j = tree.FirstBelow(j + 1, held)) {
      std::swap(held, ages[j]);
      std::swap(heldOrigin, origins[j]);
      tree.Raise(j, ages[j]);
    }
    ages[i] = held;
    origins[i] = heldOrigin;
  }

  // Position k takes the record that started at origins[k]: each cycle of the permutation is
  // walked backwards with one record set aside.
  std::array<bool, slotCount> placed{};
  for (int start = 0; start < n; ++start) {
    if (placed[start] || origins[start] == start) continue;
    const Cell setAside = world.cells[queue.entries[start + 1]];
    int k = start;
    while (true) {
      placed[k] = true;
      const int from = origins[k];
      if (from == start) {
        world.cells[queue.entries[k + 1]] = setAside;
        break;
      }
      world.cells[queue.entries[k + 1]] = world.cells[queue.entries[from + 1]];
      k = from;
    }
  }
  for (int k = 0; k < n; ++k) {
    if (origins[k] != k) RecordMovedInto(world, queue.entries[k + 1]);
  }
}

void KillCell(World& world, uint16_t slot) {
  Cell& cell = world.cells[slot];
  // A freed block may let a request that failed earlier in this cycle succeed again, so the
  // refusal threshold is raised above what this death gives back.
  int16_t& failed = world.counters.failedRequestSize;
  if (failed > 0 && failed < cell.length) failed = static_cast<int16_t>(cell.length + 1);
  if (failed > 0 && failed < cell.daughterLength) failed = static_cast<int16_t>(cell.daughterLength + 1);

  if (world.hooks.eraseCell) world.hooks.eraseCell(world.hooks.drawContext, world, slot, 0);

  const AreaFields before = AreaFieldsOf(cell);
  if (cell.alive != 0) {
    int32_t& memSpace = world.counters.memSpace;
    memSpace = Wrapping32(memSpace, -static_cast<int32_t>(cell.length));
    if (cell.daughterLength != 0) memSpace = Wrapping32(memSpace, -static_cast<int32_t>(cell.daughterLength));
  }
  // Nothing else changes: the dead genome stays in the pool, readable by the living.
  cell.alive = 0;
  if (before.alive) SlotChanged(world, slot, before);
}

}  // namespace poolsim::engine
