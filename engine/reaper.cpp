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
// when the one at i is strictly older. That takes a comparison per pair and, on most tables, an
// exchange for every other pair; the result is found here without playing it through.
//
// Step i leaves the youngest record of positions i.. at i, so the ages end in order and only the
// order within each age is to be found. Take one age v, the records younger than v (K of them,
// "S") and those of age v ("E"), and the list U of both in queue order. As long as an S record is
// left, each step takes the first element of U away (it is the step's own position, or the first
// record of U behind an older record there) and, when that is an E record, moves that record into
// the first S place of U: the record held at that moment is older than v, the E record is the
// first one younger, and the first S place holds the next younger one. Every step so uses up the
// first S place of U, and step t moves the record at place t, when it is E, into the place of the
// t-th S. After K steps no S is left and the E records leave in the order of their places. With b
// the number of S before an E record, its place is b + (its rank among the E) and it moves on from
// place x to x + (the number of E records with b < x) while x <= K; its last place gives its rank
// among the records of age v (RanksWithinAge finds them all at once). Records of other ages play
// no part in it.
#include "engine/reaper.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <utility>

#include "engine/indexes.h"

namespace poolsim::engine {
namespace {

// The queue positions of the records of the ages done so far, for "how many before position p".
class PositionsTaken {
 public:
  void Add(int p) {
    bits_[p >> 6] |= uint64_t{1} << (p & 63);
    ++counts_[p >> 6];
  }
  // For positions in ascending order, counted in one sweep.
  void CountBefore(const uint16_t* positions, int count, int* before) const {
    int word = 0;
    int counted = 0;
    for (int j = 0; j < count; ++j) {
      const int p = positions[j];
      while (word < p >> 6) counted += counts_[word++];
      before[j] = counted + std::popcount(bits_[word] & ((uint64_t{1} << (p & 63)) - 1));
    }
  }

 private:
  std::array<uint64_t, slotCount / 64> bits_{};
  std::array<int16_t, slotCount / 64> counts_{};  // set bits of each word
};

// The queue positions sorted by age and, within an age, by position: a stable counting sort by
// the age above the lowest one. The ages of a run lie close together, so one pass mostly does;
// a wide spread is sorted a byte at a time, only the bytes that the spread reaches.
void OrderByAge(const std::array<int32_t, slotCount>& ages, int n, std::array<uint16_t, slotCount>& order) {
  int32_t lowest = ages[0], highest = ages[0];
  for (int k = 1; k < n; ++k) {
    lowest = std::min(lowest, ages[k]);
    highest = std::max(highest, ages[k]);
  }
  // Unsigned, so that the order of the keys is that of the ages over the whole signed range.
  const auto key = [&](int k) { return static_cast<uint32_t>(ages[k]) - static_cast<uint32_t>(lowest); };
  const uint32_t spread = static_cast<uint32_t>(highest) - static_cast<uint32_t>(lowest);
  constexpr uint32_t onePassSpread = 2 * slotCount;
  if (spread < onePassSpread && spread <= 4 * static_cast<uint32_t>(n)) {
    std::array<int, onePassSpread + 1> start;
    std::fill(start.begin(), start.begin() + spread + 2, 0);
    for (int k = 0; k < n; ++k) ++start[key(k) + 1];
    for (uint32_t d = 0; d <= spread; ++d) start[d + 1] += start[d];
    for (int k = 0; k < n; ++k) order[start[key(k)]++] = static_cast<uint16_t>(k);
    return;
  }
  std::array<uint16_t, slotCount> spare;
  uint16_t* from = order.data();
  uint16_t* to = spare.data();
  for (int k = 0; k < n; ++k) from[k] = static_cast<uint16_t>(k);
  for (int shift = 0; shift < 32 && (spread >> shift) != 0; shift += 8) {
    std::array<int, 257> start{};
    const auto digit = [&](int k) { return (key(k) >> shift) & 0xFF; };
    for (int k = 0; k < n; ++k) ++start[digit(k) + 1];
    if (start[digit(0) + 1] == n) continue;  // every age has this byte
    for (int d = 0; d < 256; ++d) start[d + 1] += start[d];
    for (int k = 0; k < n; ++k) to[start[digit(from[k])]++] = from[k];
    std::swap(from, to);
  }
  if (from != order.data()) std::copy(from, from + n, order.begin());
}

// The order within one age, from before[j], the number of S records before the j-th E record
// (ascending in j), and K, the number of S records: ranks[k] is the E record that comes k-th.
// From the first E record on every place of U up to K holds a record at its step, so the records
// move as one train: while x passes from one before value to the next, the c records that have
// joined stand on c neighbouring places and each moves c places a step, which turns the train
// round by the length passed, modulo c; a record that joins steps on behind the others.
//
// A train that turns many times is kept as a tree (a treap ordered by place), in which a turn is
// a cut and a join in logarithmic time instead of moving every record; otherwise it is turned in
// place. A turn comes with every group of records that join at one before value, and in the runs
// the groups are few: most records of a long train of equal ages stand behind every younger record
// and join in one group, and then the whole train takes a single turn.
class Train {
 public:
  int Size() const { return SizeOf(root_); }

  void Join(uint16_t record) {
    const int node = ++nodes_;
    left_[node] = right_[node] = 0;
    size_[node] = 1;
    record_[node] = record;
    // Any spread of priorities keeps the tree shallow; these are fixed, so a sort runs alike.
    seed_ = seed_ * 1664525u + 1013904223u;
    priority_[node] = seed_;
    root_ = Merge(root_, node);
  }

  // The first `by` records go to the back.
  void Turn(int by) {
    if (by == 0) return;
    int front = 0, back = 0;
    Split(root_, by, front, back);
    root_ = Merge(back, front);
  }

  void Read(uint16_t* records) const {
    std::array<int, slotCount + 1> pending;
    int depth = 0;
    int at = 0;
    for (int node = root_; node != 0 || depth > 0;) {
      if (node != 0) {
        pending[depth++] = node;
        node = left_[node];
      } else {
        node = pending[--depth];
        records[at++] = record_[node];
        node = right_[node];
      }
    }
  }

 private:
  int SizeOf(int node) const { return node == 0 ? 0 : size_[node]; }
  void Resize(int node) { size_[node] = static_cast<uint16_t>(1 + SizeOf(left_[node]) + SizeOf(right_[node])); }

  int Merge(int a, int b) {
    if (a == 0) return b;
    if (b == 0) return a;
    if (priority_[a] > priority_[b]) {
      right_[a] = static_cast<uint16_t>(Merge(right_[a], b));
      Resize(a);
      return a;
    }
    left_[b] = static_cast<uint16_t>(Merge(a, left_[b]));
    Resize(b);
    return b;
  }

  // The first count records of the tree to front, the rest to back.
  void Split(int node, int count, int& front, int& back) {
    if (node == 0) {
      front = back = 0;
      return;
    }
    if (SizeOf(left_[node]) < count) {
      int rest = 0;
      Split(right_[node], count - SizeOf(left_[node]) - 1, rest, back);
      right_[node] = static_cast<uint16_t>(rest);
      Resize(node);
      front = node;
    } else {
      int rest = 0;
      Split(left_[node], count, front, rest);
      left_[node] = static_cast<uint16_t>(rest);
      Resize(node);
      back = node;
    }
  }

  std::array<uint16_t, slotCount + 1> left_, right_, size_, record_;
  std::array<uint32_t, slotCount + 1> priority_;
  int nodes_ = 0;
  int root_ = 0;
  uint32_t seed_ = 12345;
};

// A turn in place moves every record once, which the tree pays for with its per-record setup
// only when a long train turns many times.
constexpr int shortTrain = 64;
constexpr int fewTurns = 32;

void RanksWithinAge(const int* before, int count, int younger, uint16_t* ranks) {
  int groups = 1;
  if (count > shortTrain) {
    for (int j = 1; j < count && groups <= fewTurns; ++j) groups += before[j] != before[j - 1] ? 1 : 0;
  }
  if (groups > fewTurns) {
    Train train;
    int at = 0;
    for (int j = 0; j < count;) {
      if (train.Size() > 0) train.Turn((before[j] - at) % train.Size());
      at = before[j];
      for (const int joining = before[j]; j < count && before[j] == joining; ++j) train.Join(static_cast<uint16_t>(j));
    }
    train.Turn((younger - at) % train.Size());
    train.Read(ranks);
    return;
  }
  int size = 0;
  int at = 0;  // the train stands on places at + 1 .. at + size
  for (int j = 0; j < count;) {
    if (size > 0) std::rotate(ranks, ranks + (before[j] - at) % size, ranks + size);
    at = before[j];
    for (const int joining = before[j]; j < count && before[j] == joining; ++j)
      ranks[size++] = static_cast<uint16_t>(j);
  }
  std::rotate(ranks, ranks + (younger - at) % size, ranks + size);
}

}  // namespace

void BuildReaperQueue(World& world) {
  // Areas that overlapped (a loaded system may hold such records) may have gone by now.
  if (world.indexes.built && world.indexes.areasOverlap) RebuildAreaMap(world);
  ReaperQueue& queue = world.reaperQueue;
  queue.restored = false;
  // Counted in a local: a store into the entries could be a store into the count for all the
  // compiler knows, which would make it read the count back from memory at every entry.
  int n = 0;
  if (world.indexes.built) {
    // A word of live bits at a time: nothing changes while the queue is read off.
    const auto& live = world.indexes.liveSlots;
    for (int w = 0; w < static_cast<int>(live.size()); ++w) {
      for (uint64_t bits = live[w]; bits != 0; bits &= bits - 1) {
        const int slot = w * 64 + std::countr_zero(bits);
        if (slot >= 1 && slot <= slotCount) queue.entries[++n] = static_cast<uint16_t>(slot);
      }
    }
  } else {
    for (int slot = 1; slot <= slotCount; ++slot) {
      if (world.cells[slot].alive != 0) queue.entries[++n] = static_cast<uint16_t>(slot);
    }
  }
  queue.count = static_cast<int16_t>(n);
  if (n < 2) return;

  std::array<int32_t, slotCount> ages;
  for (int k = 0; k < n; ++k) ages[k] = world.cells[queue.entries[k + 1]].age;
  std::array<uint16_t, slotCount> order;
  OrderByAge(ages, n, order);

  // origins[k]: the queue position whose record ends at position k.
  std::array<uint16_t, slotCount> origins;
  PositionsTaken younger;
  std::array<int, slotCount> before;
  std::array<uint16_t, slotCount> ranks;
  int lastYounger = -1;  // the highest queue position of the records of the ages done so far
  int marked = 0;        // the records order[0..marked - 1] are marked in younger
  for (int first = 0; first < n;) {
    int last = first;
    while (last + 1 < n && ages[order[last + 1]] == ages[order[first]]) ++last;
    const int count = last - first + 1;
    // With no younger record behind the first of this age (order lists an age by position), every
    // record of it has all the younger ones before it: they join the train together, which then
    // turns by nothing, and the age keeps its queue order.
    if (count == 1 || first == 0 || order[first] > lastYounger) {
      std::copy(order.begin() + first, order.begin() + last + 1, origins.begin() + first);
    } else {
      // The younger records are marked only when an age needs them counted.
      for (; marked < first; ++marked) younger.Add(order[marked]);
      younger.CountBefore(order.data() + first, count, before.data());
      RanksWithinAge(before.data(), count, first, ranks.data());
      for (int j = 0; j < count; ++j) origins[first + j] = order[first + ranks[j]];
    }
    lastYounger = std::max<int>(lastYounger, order[last]);
    first = last + 1;
  }

  // Position k takes the record that started at origins[k]: each cycle of the permutation is
  // walked backwards with one record set aside. The keys of the area map go the same way.
  const auto& keys = world.indexes.recordKey;
  std::array<bool, slotCount> placed{};
  for (int start = 0; start < n; ++start) {
    if (placed[start] || origins[start] == start) continue;
    const Cell setAside = world.cells[queue.entries[start + 1]];
    const uint16_t setAsideKey = keys[queue.entries[start + 1]];
    int k = start;
    while (true) {
      placed[k] = true;
      const int from = origins[k];
      const int to = queue.entries[k + 1];
      if (from == start) {
        world.cells[to] = setAside;
        RecordKeyMovedInto(world, to, setAsideKey);
        break;
      }
      world.cells[to] = world.cells[queue.entries[from + 1]];
      RecordKeyMovedInto(world, to, keys[queue.entries[from + 1]]);
      k = from;
    }
  }
  // The moves are listed only for a hook that follows the records (the lab's tags).
  if (world.hooks.recordsMoved != nullptr) {
    std::array<RecordMove, slotCount> moves;
    int moved = 0;
    for (int k = 0; k < n; ++k) {
      if (origins[k] != k) moves[moved++] = RecordMove{queue.entries[k + 1], queue.entries[origins[k] + 1]};
    }
    if (moved > 0) world.hooks.recordsMoved(world.hooks.traceContext, world, moves.data(), moved);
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
    ++world.events.deaths;
  }
  // Nothing else changes: the dead genome stays in the pool, readable by the living.
  cell.alive = 0;
  if (before.alive) SlotChanged(world, slot, before);
}

}  // namespace poolsim::engine
