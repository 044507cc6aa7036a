// Keeping the indexes current. Areas are clipped below word 31998: a daughter area never reaches
// further, so no candidate of the allocator looks at a word beyond.
#include "engine/indexes.h"

#include <algorithm>

namespace poolsim::engine {
namespace {

constexpr int32_t areaWordsEnd = 31998;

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
  std::fill(indexes.owner.begin() + lo, indexes.owner.begin() + hi + 1, ownerCode);
}

void RemoveArea(Indexes& indexes, uint32_t start, uint32_t length) {
  int lo = 0, hi = 0;
  if (indexes.areasOverlap || !ClippedArea(start, length, lo, hi)) return;
  ClearBits(indexes.coveredWords.data(), lo, hi);
}

void AddAreasOf(Indexes& indexes, int slot, const AreaFields& fields) {
  if (!fields.alive) return;
  AddArea(indexes, fields.start, fields.length, static_cast<uint16_t>(2 * slot));
  AddArea(indexes, fields.daughterStart, fields.daughterLength, static_cast<uint16_t>(2 * slot + 1));
}

void RemoveAreasOf(Indexes& indexes, const AreaFields& fields) {
  if (!fields.alive) return;
  RemoveArea(indexes, fields.start, fields.length);
  RemoveArea(indexes, fields.daughterStart, fields.daughterLength);
}

void SetSlotBits(Indexes& indexes, int slot, const Cell& cell) {
  if (cell.alive != 0) {
    SetBit(indexes.liveSlots.data(), slot);
  } else {
    ClearBit(indexes.liveSlots.data(), slot);
  }
  if (cell.length == 0) {
    SetBit(indexes.zeroLengthSlots.data(), slot);
  } else {
    ClearBit(indexes.zeroLengthSlots.data(), slot);
  }
}

}  // namespace

void RebuildAreaMap(World& world) {
  Indexes& indexes = world.indexes;
  indexes.coveredWords.fill(0);
  indexes.areasOverlap = false;
  for (int slot = 1; slot <= slotCount; ++slot) AddAreasOf(indexes, slot, AreaFieldsOf(world.cells[slot]));
}

void RebuildIndexes(World& world) {
  Indexes& indexes = world.indexes;
  indexes.built = true;
  for (auto& words : indexes.templateWords) words.fill(0);
  for (int32_t a = 0; a < poolSize; ++a) {
    const auto word = static_cast<uint16_t>(world.pool[a]);
    if (IsTemplateWord(word)) SetBit(indexes.templateWords[TemplatePair(word)].data(), a);
  }
  indexes.liveSlots.fill(0);
  indexes.zeroLengthSlots.fill(0);
  for (int slot = 1; slot <= slotCount; ++slot) SetSlotBits(indexes, slot, world.cells[slot]);
  RebuildAreaMap(world);
}

void SlotChanged(World& world, int slot, const AreaFields& before) {
  Indexes& indexes = world.indexes;
  if (!indexes.built || slot < 1) return;
  const Cell& cell = world.cells[slot];
  // Out first, then in: a daughter area that becomes a genome must not meet itself.
  RemoveAreasOf(indexes, before);
  AddAreasOf(indexes, slot, AreaFieldsOf(cell));
  SetSlotBits(indexes, slot, cell);
}

void RecordMovedInto(World& world, int slot) {
  Indexes& indexes = world.indexes;
  if (!indexes.built) return;
  const Cell& cell = world.cells[slot];
  SetSlotBits(indexes, slot, cell);
  if (indexes.areasOverlap || cell.alive == 0) return;
  int lo = 0, hi = 0;
  if (ClippedArea(cell.start, cell.length, lo, hi)) {
    std::fill(indexes.owner.begin() + lo, indexes.owner.begin() + hi + 1, static_cast<uint16_t>(2 * slot));
  }
  if (ClippedArea(cell.daughterStart, cell.daughterLength, lo, hi)) {
    std::fill(indexes.owner.begin() + lo, indexes.owner.begin() + hi + 1, static_cast<uint16_t>(2 * slot + 1));
  }
}

}  // namespace poolsim::engine
