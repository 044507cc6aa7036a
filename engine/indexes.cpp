// Keeping the indexes current. Areas are clipped below word 31998: a daughter area never reaches
// further, so no candidate of the allocator looks at a word beyond.
#include "engine/indexes.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace poolsim::engine {
namespace {

constexpr int32_t areaWordsEnd = 31998;
constexpr int stretchLeaves = Indexes::stretchLeaves;
constexpr int groupWords = 64;

// The owner code into words lo..hi, four words a store.
void FillOwner(Indexes& indexes, int lo, int hi, uint16_t code) {
  uint16_t* words = indexes.owner.data() + lo;
  const int count = hi - lo + 1;
  const uint64_t four = code * uint64_t{0x0001000100010001};
  int i = 0;
  for (; i + 4 <= count; i += 4) std::memcpy(words + i, &four, sizeof four);
  for (; i < count; ++i) words[i] = code;
}

// The uncovered words of one group of 64, bit i for word 64 * group + i; words from 31998 on
// count as covered.
uint64_t FreeBits(const Indexes& indexes, int group) {
  if (group >= Indexes::poolBitWords) return 0;
  uint64_t free = ~indexes.coveredWords[group];
  const int first = group * groupWords;
  if (first + groupWords > areaWordsEnd) free &= ~uint64_t{0} >> (first + groupWords - areaWordsEnd);
  return free;
}

// The longest run of set bits, one step per run.
int LongestRun(uint64_t bits) {
  int longest = 0;
  while (bits != 0) {
    bits >>= std::countr_zero(bits);
    const int run = std::countr_one(bits);
    if (run == groupWords) return groupWords;
    longest = std::max(longest, run);
    bits >>= run;
  }
  return longest;
}

// False when node v already held these, so that nothing above it changes either.
bool StoreStretchNode(Indexes& indexes, int v, int32_t atLow, int32_t atHigh, int32_t longest) {
  if (atLow == indexes.freeAtLow[v] && atHigh == indexes.freeAtHigh[v] && longest == indexes.freeLongest[v]) {
    return false;
  }
  indexes.freeAtLow[v] = atLow;
  indexes.freeAtHigh[v] = atHigh;
  indexes.freeLongest[v] = longest;
  return true;
}

// False when the leaf came out as it was.
bool SetStretchLeaf(Indexes& indexes, int group) {
  const uint64_t free = FreeBits(indexes, group);
  return StoreStretchNode(indexes, stretchLeaves + group, std::countr_one(free), std::countl_one(free),
                          LongestRun(free));
}

// False when the node came out as it was, so that nothing above it changes either.
bool JoinStretchNode(Indexes& indexes, int v, int width) {
  const int low = 2 * v;
  const int high = 2 * v + 1;
  const int half = width / 2;
  const int32_t atLow = indexes.freeAtLow[low] == half ? half + indexes.freeAtLow[high] : indexes.freeAtLow[low];
  const int32_t atHigh = indexes.freeAtHigh[high] == half ? half + indexes.freeAtHigh[low] : indexes.freeAtHigh[high];
  const int32_t longest = std::max(
      {indexes.freeLongest[low], indexes.freeLongest[high], indexes.freeAtHigh[low] + indexes.freeAtLow[high]});
  return StoreStretchNode(indexes, v, atLow, atHigh, longest);
}

// After the covered bits of words lo..hi changed: their groups' leaves wait for the next read.
void MarkStretchesStale(Indexes& indexes, int lo, int hi) {
  SetBits(indexes.staleStretchNodes.data(), stretchLeaves + lo / groupWords, stretchLeaves + hi / groupWords);
  indexes.anyStretchStale = true;
}

void BuildStretches(Indexes& indexes) {
  for (int group = 0; group < stretchLeaves; ++group) SetStretchLeaf(indexes, group);
  int width = groupWords;
  for (int first = stretchLeaves / 2; first >= 1; first /= 2) {
    width *= 2;
    for (int v = first; v < 2 * first; ++v) JoinStretchNode(indexes, v, width);
  }
  indexes.staleStretchNodes.fill(0);
  indexes.anyStretchStale = false;
}

// The search of FirstFreeStretch below node v, which spans words lo .. lo + width - 1. run is the
// uncovered stretch, at or after from, that ends right before lo.
int FindStretch(const Indexes& indexes, int v, int lo, int width, int from, int size, int& run) {
  if (lo + width <= from) return -1;
  if (lo >= from) {
    if (run + indexes.freeAtLow[v] >= size) return lo - run;
    if (indexes.freeLongest[v] < size) {
      run = indexes.freeAtLow[v] == width ? run + width : indexes.freeAtHigh[v];
      return -1;
    }
  }
  if (width == groupWords) {
    uint64_t free = FreeBits(indexes, lo / groupWords);
    if (from > lo) free &= ~uint64_t{0} << (from - lo);
    const int low = std::countr_one(free);
    if (run + low >= size) return lo - run;
    if (free == ~uint64_t{0}) {
      run += groupWords;
      return -1;
    }
    if (size <= groupWords) {
      // Bit i stays set while words i .. i + size - 1 of the group are all uncovered.
      uint64_t starts = free;
      for (int covered = 1; covered < size;) {
        const int shift = std::min(covered, size - covered);
        starts &= starts >> shift;
        covered += shift;
      }
      if (starts != 0) return lo + std::countr_zero(starts);
    }
    run = std::countl_one(free);
    return -1;
  }
  const int found = FindStretch(indexes, 2 * v, lo, width / 2, from, size, run);
  return found >= 0 ? found : FindStretch(indexes, 2 * v + 1, lo + width / 2, width / 2, from, size, run);
}

bool ClippedArea(uint32_t start, uint32_t length, int& lo, int& hi) {
  if (length == 0 || start >= static_cast<uint32_t>(areaWordsEnd)) return false;
  lo = static_cast<int>(start);
  hi = static_cast<int>(std::min<uint32_t>(start + length - 1, areaWordsEnd - 1));
  return true;
}

void AddArea(Indexes& indexes, uint32_t start, uint32_t length, uint16_t ownerCode) {
  int lo = 0, hi = 0;
  if (indexes.areasOverlap || !ClippedArea(start, length, lo, hi)) return;
  if (FirstSetBit(indexes.coveredWords.data(), lo, hi) >= 0) {
    indexes.areasOverlap = true;
    return;
  }
  SetBits(indexes.coveredWords.data(), lo, hi);
  FillOwner(indexes, lo, hi, ownerCode);
  MarkStretchesStale(indexes, lo, hi);
}

void RemoveArea(Indexes& indexes, uint32_t start, uint32_t length) {
  int lo = 0, hi = 0;
  if (indexes.areasOverlap || !ClippedArea(start, length, lo, hi)) return;
  ClearBits(indexes.coveredWords.data(), lo, hi);
  MarkStretchesStale(indexes, lo, hi);
}

void AddAreasOf(Indexes& indexes, int slot, const AreaFields& fields) {
  if (!fields.alive) return;
  AddArea(indexes, fields.start, fields.length, OwnerCode(indexes, slot, 0));
  AddArea(indexes, fields.daughterStart, fields.daughterLength, OwnerCode(indexes, slot, 1));
}

// Summary bit w after a change of word w.
void Summarize(uint64_t& summary, const uint64_t* words, int w) {
  summary = (summary & ~(uint64_t{1} << w)) | (uint64_t{words[w] != 0} << w);
}

void SetLengthBit(Indexes& indexes, int slot, const Cell& cell) {
  if (cell.length == 0) {
    SetBit(indexes.zeroLengthSlots.data(), slot);
  } else {
    ClearBit(indexes.zeroLengthSlots.data(), slot);
  }
  Summarize(indexes.zeroLengthSlotWords, indexes.zeroLengthSlots.data(), slot >> 6);
}

void SetSlotBits(Indexes& indexes, int slot, const Cell& cell) {
  if (TestBit(indexes.liveSlots.data(), slot) != (cell.alive != 0)) {
    if (cell.alive != 0) {
      SetBit(indexes.liveSlots.data(), slot);
    } else {
      ClearBit(indexes.liveSlots.data(), slot);
    }
    Summarize(indexes.liveSlotWords, indexes.liveSlots.data(), slot >> 6);
    ++indexes.liveSlotChanges;
  }
  SetLengthBit(indexes, slot, cell);
}

}  // namespace

void RebuildAreaMap(World& world) {
  Indexes& indexes = world.indexes;
  indexes.coveredWords.fill(0);
  indexes.areasOverlap = false;
  for (int slot = 1; slot <= slotCount; ++slot) AddAreasOf(indexes, slot, AreaFieldsOf(world.cells[slot]));
  BuildStretches(indexes);
}

void RebuildIndexes(World& world) {
  Indexes& indexes = world.indexes;
  indexes.built = true;
  for (auto& words : indexes.templateWords) words.fill(0);
  for (int32_t a = 0; a < poolSize; ++a) {
    const auto word = static_cast<uint16_t>(world.pool[a]);
    if (IsTemplateWord(word)) SetBit(indexes.templateWords[TemplatePair(word)].data(), a);
  }
  for (int slot = 0; slot <= slotCount; ++slot) {
    indexes.recordKey[slot] = static_cast<uint16_t>(slot);
    indexes.keySlot[slot] = static_cast<uint16_t>(slot);
  }
  indexes.liveSlots.fill(0);
  indexes.liveSlotWords = 0;
  ++indexes.liveSlotChanges;
  indexes.zeroLengthSlots.fill(0);
  indexes.zeroLengthSlotWords = 0;
  for (int slot = 1; slot <= slotCount; ++slot) SetSlotBits(indexes, slot, world.cells[slot]);
  RebuildAreaMap(world);
}

void SlotChanged(World& world, int slot, const AreaFields& before) {
  Indexes& indexes = world.indexes;
  if (!indexes.built || slot < 1) return;
  const Cell& cell = world.cells[slot];
  const AreaFields now = AreaFieldsOf(cell);
  // Only what changed: a request that finds no room gives up nothing but the daughter area.
  const bool genomeKept = before.alive == now.alive && before.start == now.start && before.length == now.length;
  const bool daughterKept = before.alive == now.alive && before.daughterStart == now.daughterStart &&
                            before.daughterLength == now.daughterLength;
  // Out first, then in, so that no area meets the words it had before.
  if (before.alive) {
    if (!genomeKept) RemoveArea(indexes, before.start, before.length);
    if (!daughterKept) RemoveArea(indexes, before.daughterStart, before.daughterLength);
  }
  if (now.alive) {
    if (!genomeKept) AddArea(indexes, now.start, now.length, OwnerCode(indexes, slot, 0));
    if (!daughterKept) AddArea(indexes, now.daughterStart, now.daughterLength, OwnerCode(indexes, slot, 1));
  }
  SetSlotBits(indexes, slot, cell);
}

void DaughterAreaBecameGenome(World& world, int motherSlot, const AreaFields& motherBefore, int newSlot,
                              const AreaFields& newbornBefore) {
  if (!world.indexes.built) return;
  // A live mother's area is in the map already: the words stay covered and change owner only.
  if (motherSlot >= 1 && motherBefore.alive && !newbornBefore.alive) {
    RecordMovedInto(world, newSlot);
    return;
  }
  SlotChanged(world, motherSlot, motherBefore);
  SlotChanged(world, newSlot, newbornBefore);
}

void RecordMovedInto(World& world, int slot) {
  Indexes& indexes = world.indexes;
  if (!indexes.built) return;
  const Cell& cell = world.cells[slot];
  SetSlotBits(indexes, slot, cell);
  if (indexes.areasOverlap || cell.alive == 0) return;
  int lo = 0, hi = 0;
  if (ClippedArea(cell.start, cell.length, lo, hi)) FillOwner(indexes, lo, hi, OwnerCode(indexes, slot, 0));
  if (ClippedArea(cell.daughterStart, cell.daughterLength, lo, hi)) {
    FillOwner(indexes, lo, hi, OwnerCode(indexes, slot, 1));
  }
}

void RecordKeyMovedInto(World& world, int slot, uint16_t key) {
  Indexes& indexes = world.indexes;
  if (!indexes.built) return;
  indexes.recordKey[slot] = key;
  indexes.keySlot[key] = static_cast<uint16_t>(slot);
  SetLengthBit(indexes, slot, world.cells[slot]);
}

void BringStretchesUpToDate(World& world) {
  Indexes& indexes = world.indexes;
  // A failed request asks several times while nothing changes in between.
  if (!indexes.anyStretchStale) return;
  indexes.anyStretchStale = false;
  // The marked nodes from the highest down, so that both children of a node are done before it;
  // a node that came out as it was leaves its parent alone.
  auto& stale = indexes.staleStretchNodes;
  for (int w = static_cast<int>(stale.size()) - 1; w >= 0; --w) {
    while (stale[w] != 0) {
      const int v = w * 64 + 63 - std::countl_zero(stale[w]);
      stale[w] &= ~(uint64_t{1} << (v & 63));
      const int width = stretchLeaves * groupWords >> (std::bit_width(static_cast<unsigned>(v)) - 1);
      const bool changed =
          v >= stretchLeaves ? SetStretchLeaf(indexes, v - stretchLeaves) : JoinStretchNode(indexes, v, width);
      if (changed && v > 1) SetBit(stale.data(), v / 2);
    }
  }
}

int FirstFreeStretch(World& world, int from, int last, int size) {
  if (from > last || size < 1) return -1;
  BringStretchesUpToDate(world);
  const Indexes& indexes = world.indexes;
  // A crowded pool often has no stretch that long anywhere.
  if (indexes.freeLongest[1] < size) return -1;
  int run = 0;
  const int found = FindStretch(indexes, 1, 0, stretchLeaves * groupWords, std::max(from, 0), size, run);
  return found >= 0 && found <= last ? found : -1;
}

}  // namespace poolsim::engine
