// Keeping World::indexes current, and the questions they answer.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>

#include "engine/bit_scan.h"
#include "engine/instruction_word.h"
#include "engine/world.h"

namespace poolsim::engine {

// Builds every index from the pool and the records; from then on the engine keeps them current.
void RebuildIndexes(World& world);

// What a record's place in the indexes depends on, taken before a change.
struct AreaFields {
  uint16_t start = 0;
  uint16_t length = 0;
  uint16_t daughterStart = 0;
  uint16_t daughterLength = 0;
  bool alive = false;
};
inline AreaFields AreaFieldsOf(const Cell& cell) {
  return {cell.start, cell.length, cell.daughterStart, cell.daughterLength, cell.alive != 0};
}

// After the area fields or the live flag of the record in slot changed from before. Slot 0, the
// injection record, is no part of any index.
void SlotChanged(World& world, int slot, const AreaFields& before);

// Builds the area map again, as after areas that overlapped have gone.
void RebuildAreaMap(World& world);

// After a division gave the mother's daughter area (as it stood in motherBefore) to the newborn
// in newSlot as its genome.
void DaughterAreaBecameGenome(World& world, int motherSlot, const AreaFields& motherBefore, int newSlot,
                              const AreaFields& newbornBefore);

// After a division made the record in slot the owner of an area that another record held: the
// words covered stay the same, only their owner and the slot's length bit change.
void RecordMovedInto(World& world, int slot);

// After the age sort put into slot the record of another slot of the same set of live records,
// whose key was key: the key goes with it, so the owners of the words stay as they are; the slot's
// length bit changes.
void RecordKeyMovedInto(World& world, int slot, uint16_t key);

// The owner code of the genome (part 0) or the daughter area (part 1) of the record in slot, and
// the slot of an owner code's record.
inline uint16_t OwnerCode(const Indexes& indexes, int slot, int part) {
  return static_cast<uint16_t>(2 * indexes.recordKey[slot] + part);
}
inline int OwnerSlot(const Indexes& indexes, uint16_t code) { return indexes.keySlot[code >> 1]; }

// Whether the words of each high byte are TEMP words: a load instead of the division by 42.
inline constexpr std::array<bool, 256> templateHighByte = [] {
  std::array<bool, 256> table{};
  for (int byte = 0; byte < 256; ++byte) table[byte] = OpcodeOf(static_cast<uint16_t>(byte << opcodeShift)) == TEMP;
  return table;
}();
constexpr bool IsTemplateWord(uint16_t word) { return templateHighByte[word >> opcodeShift]; }
// The index of the register pair: the low two bits of each register field.
constexpr int TemplatePair(uint16_t word) { return ((word >> 2) & 0xC) | (word & 3); }

// Pool word a goes from before to after.
inline void PoolWordChanged(World& world, int32_t a, uint16_t before, uint16_t after) {
  if (before == after) return;
  if (IsTemplateWord(before)) ClearBit(world.indexes.templateWords[TemplatePair(before)].data(), a);
  if (IsTemplateWord(after)) SetBit(world.indexes.templateWords[TemplatePair(after)].data(), a);
}

// The lowest live slot in from..2048, or slotCount + 1. The cycle asks this at every turn. No
// bit above slot 2048 is ever set, so the scan needs no upper bound inside the last word.
inline int NextLiveSlot(const World& world, int from) {
  const uint64_t* words = world.indexes.liveSlots.data();
  int w = from >> 6;
  if (w >= Indexes::slotBitWords) return slotCount + 1;
  uint64_t bits = words[w] & (~uint64_t{0} << (from & 63));
  while (bits == 0) {
    if (++w == Indexes::slotBitWords) return slotCount + 1;
    bits = words[w];
  }
  return (w << 6) + std::countr_zero(bits);
}

// The lowest slot in 1..2048 that is not live, or slotCount + 1.
inline int LowestFreeSlot(const World& world) {
  const int slot = FirstClearBit(world.indexes.liveSlots.data(), 1, slotCount);
  return slot < 0 ? slotCount + 1 : slot;
}

// Whether the area map gives the allocator's answer for a scan of slots 1..lastSlot: every live
// record lies in that range, none of the range has length 0 (the scan would kill it on sight),
// and no two areas share a word.
inline bool AreaMapServes(const World& world, int lastSlot) {
  const Indexes& indexes = world.indexes;
  if (!indexes.built || indexes.areasOverlap) return false;
  // Asked at every daughter request, over most of the slots: by the summaries of the words.
  if (lastSlot >= 1 && AnySetBit(indexes.zeroLengthSlots.data(), indexes.zeroLengthSlotWords, 1, lastSlot)) {
    return false;
  }
  return lastSlot >= slotCount ||
         !AnySetBit(indexes.liveSlots.data(), indexes.liveSlotWords, std::max(lastSlot, 0) + 1, slotCount);
}

// Derives the nodes of the tree of free stretches that changes of the areas left stale.
void BringStretchesUpToDate(World& world);

// The lowest p in from..last at which size uncovered words begin, all below word 31998; -1 when
// there is none. Only while the area map is kept (no overlap). Brings the tree of free stretches
// up to date first.
int FirstFreeStretch(World& world, int from, int last, int size);

}  // namespace poolsim::engine
