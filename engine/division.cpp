// Reproduction in two steps, each one instruction of the mother.
//
// GET reserves a daughter area: a free stretch of the pool that the write restriction then lets
// the mother copy into. SPAWN turns the area into a new cell in the lowest free slot, compares it
// with the mother word by word, and rewards an exact copy or charges a new strain in the mother's
// age. Faithful copies of new or mutated genotypes go to the gene bank through a hook.
//
// The search for free space is first-fit from just past the last grant, skipping over each
// obstacle it meets. Three brakes keep it cheap in a crowded pool: free space below three times
// the size refuses at once, so does a size at least as large as one that already failed in this
// cycle, and at most three wraps are made. Nothing here allocates.
#include "engine/division.h"

#include <algorithm>
#include <cassert>

#include "engine/reaper.h"
#include "engine/indexes.h"
#include "engine/pool.h"

namespace poolsim::engine {
namespace {

constexpr int16_t largestArea = 4096;
constexpr int16_t noRoom = 32767;
// Words 31998 and 31999 are never part of an area, and no area wraps past the pool's end.
constexpr int32_t areaLimit = 31998;

void EraseDaughterArea(World& world, uint16_t slot) {
  if (world.hooks.eraseCell) world.hooks.eraseCell(world.hooks.drawContext, world, slot, 2);
}

void DrawCell(World& world, uint16_t slot) {
  if (world.hooks.drawCell) world.hooks.drawCell(world.hooks.drawContext, world, slot);
}

void ReportCellEvent(World& world, const CellEvent& event) {
  if (world.hooks.cellEvent) world.hooks.cellEvent(world.hooks.traceContext, world, event);
}

bool Overlaps(int32_t first, int32_t last, int32_t pos, int32_t size) {
  return (first <= pos && pos <= last) || (pos <= last && last < pos + size) || (pos <= first && first < pos + size);
}

// One cell's part of the candidate test: false when its genome or daughter area meets
// [pos, pos + size - 1], with pos moved past the obstacle. Positions are compared as signed 32-bit
// values, the 16-bit fields widened without sign, so an area reaching past 31999 is never mistaken
// for a short one.
bool CellLetsCandidateFit(const Cell& cell, int32_t& pos, int32_t size) {
  const int32_t first = cell.start;
  const int32_t last = first + cell.length - 1;
  bool fits = true;
  if ((first <= pos && pos <= last) || (pos <= last && last < pos + size)) {
    fits = false;
    if (last + 1 > pos) pos = last + 1;
  } else if (pos <= first && first < pos + size) {
    // The genome starts inside the candidate: moved past it, the daughter area is not looked at.
    if (last + 1 > pos) pos = last + 1;
    return false;
  }
  if (cell.daughterLength > 0) {
    const int32_t daughterFirst = cell.daughterStart;
    const int32_t daughterLast = daughterFirst + cell.daughterLength - 1;
    if (Overlaps(daughterFirst, daughterLast, pos, size)) {
      fits = false;
      if (daughterLast + 1 > pos) pos = daughterLast + 1;
    }
  }
  return fits;
}

// Tests [pos, pos + size - 1] against the cells of slots 1..highestSlot in slot order; the first
// obstacle moves pos and ends the test.
bool CandidateFits(World& world, int32_t& pos, int32_t size) {
  const int lastSlot = std::min<int>(world.counters.highestSlot, slotCount);
  for (int slot = 1; slot <= lastSlot; ++slot) {
    Cell& cell = world.cells[slot];
    // A live cell that has lost its genome is cleared on sight.
    if (cell.length == 0) KillCell(world, static_cast<uint16_t>(slot));
    if (cell.alive == 0) continue;
    if (!CellLetsCandidateFit(cell, pos, size)) return false;
  }
  return true;
}

// The same answer from the area map: the cell that the scan in slot order would stop at is the
// lowest slot owning a word of the candidate, and the cells before it let the candidate pass.
// Only for a map that serves the scan (AreaMapServes) and a candidate inside the pool.
bool MappedCandidateFits(World& world, int32_t& pos, int32_t size) {
  const Indexes& indexes = world.indexes;
  const int hi = pos + size - 1;
  int word = FirstSetBit(indexes.coveredWords.data(), pos, hi);
  if (word < 0) return true;
  int firstSlot = slotCount + 1;
  while (word >= 0) {
    const uint16_t code = indexes.owner[word];
    const int slot = OwnerSlot(indexes, code);
    firstSlot = std::min(firstSlot, slot);
    const Cell& cell = world.cells[slot];
    const int32_t last =
        (code & 1) != 0 ? int32_t{cell.daughterStart} + cell.daughterLength - 1 : int32_t{cell.start} + cell.length - 1;
    if (last >= hi) break;
    word = FirstSetBit(indexes.coveredWords.data(), last + 1, hi);
  }
  [[maybe_unused]] const bool fits = CellLetsCandidateFit(world.cells[firstSlot], pos, size);
  assert(!fits && "the area map names a cell that does not meet the candidate");
  return false;
}

// The search steps from obstacle to obstacle, and in a crowded pool most requests fail only after
// a whole round of the pool. The steps between two stretches of free words long enough for the
// area cannot succeed and change nothing, so the search may go straight to where it would arrive:
// every step lands two words past the end of an obstacle that met the candidate, and no obstacle
// that meets a candidate before the first free stretch h reaches h, so the first position at or
// beyond h is h itself, or h + 1 after the obstacle ending at h - 1. It is h + 1 whenever that
// obstacle is longer than one word, since no other obstacle then ends at h - 2; for a one-word
// obstacle the search steps as usual. Without a free stretch ahead the search wraps (the first
// time round) or fails (the second: the rounds after it would repeat it).
// True when pos has been moved on (or the search is to stop: then the loop's test ends it).
bool SkipToFreeStretch(World& world, int32_t& pos, int32_t size, int32_t startPos, bool& wrapped, int& tries) {
  const int32_t lastStart = areaLimit - size;
  const int32_t free = FirstFreeStretch(world, pos, wrapped ? startPos : lastStart, size);
  if (free < 0) {
    if (wrapped) {
      tries = 3;
      return true;
    }
    pos = 0;
    wrapped = true;
    ++tries;
    return true;
  }
  const Indexes& indexes = world.indexes;
  const bool longObstacle =
      free >= 2 && TestBit(indexes.coveredWords.data(), free - 2) && indexes.owner[free - 2] == indexes.owner[free - 1];
  if (free == pos || !longObstacle) return false;
  pos = free + 1;
  if (pos > lastStart) {
    pos = 0;
    wrapped = true;
    ++tries;
  }
  return true;
}

}  // namespace

void AllocateDaughter(World& world, uint16_t slot, int16_t& size) {
  Cell& cell = world.cells[slot];
  SimCounters& counters = world.counters;

  // Slot 0 is the injection record, which may ask for any length up to the largest area.
  const uint16_t threeLengths = static_cast<uint16_t>(3 * cell.length);
  if (slot >= 1 && size > threeLengths) {
    size = static_cast<int16_t>(threeLengths);
    AddAge(cell, 2);
  }
  if (size > largestArea) size = largestArea;
  if (size <= 2) {
    AddAge(cell, 1);
    ReportCellEvent(world, CellEvent{CellEventKind::daughterRefused, slot, 0, size});
    size = static_cast<int16_t>(cell.daughterStart);
    return;
  }

  if (counters.allocStart >= areaLimit - size) counters.allocStart = 0;
  int32_t pos = counters.allocStart;
  const int32_t startPos = pos;
  bool wrapped = false;
  int tries = 0;

  // The present area is given up whether or not the search succeeds; memSpace is corrected by the
  // cycle's recount.
  EraseDaughterArea(world, slot);
  // Most requests come from a cell without an area, and then the indexes stay as they are.
  if (cell.daughterStart != 0 || cell.daughterLength != 0) {
    const AreaFields before = AreaFieldsOf(cell);
    cell.daughterStart = 0;
    cell.daughterLength = 0;
    SlotChanged(world, slot, before);
  }

  bool found = false;
  if (counters.failedRequestSize == 0 || counters.failedRequestSize > size) {
    // Nothing that the map depends on changes while it serves: the plain scan kills no cell then.
    const bool mapped = AreaMapServes(world, std::min<int>(counters.highestSlot, slotCount));
    // Most requests fit at the first candidate or soon after; the search skips ahead only once a
    // candidate has failed.
    bool failedBefore = false;
    while ((pos <= startPos || !wrapped) && int64_t{poolSize} - counters.memSpace >= int64_t{3} * size && tries < 3) {
      if (mapped && pos >= 0 && failedBefore) {
        failedBefore = false;
        if (SkipToFreeStretch(world, pos, size, startPos, wrapped, tries)) continue;
      }
      failedBefore = true;
      if (mapped && pos >= 0 ? MappedCandidateFits(world, pos, size) : CandidateFits(world, pos, size)) {
        const AreaFields ungranted = AreaFieldsOf(cell);
        cell.daughterStart = static_cast<uint16_t>(pos);
        cell.daughterLength = static_cast<uint16_t>(size);
        SlotChanged(world, slot, ungranted);
        DrawCell(world, slot);
        counters.allocStart = pos + size;
        found = true;
        break;
      }
      // Never at the word right after an obstacle: one more step past it.
      ++pos;
      if (pos > areaLimit - size) {
        pos = 0;
        wrapped = true;
        ++tries;
      }
    }
  }

  if (found) {
    ReportCellEvent(world, CellEvent{CellEventKind::daughterGranted, slot, pos, size});
    counters.memSpace = Wrapping32(counters.memSpace, size);
    size = static_cast<int16_t>(pos - cell.start);
  } else {
    ReportCellEvent(world, CellEvent{CellEventKind::daughterRefused, slot, 0, size});
    counters.failedRequestSize = size;
    size = noRoom;
  }
}

void DivideCell(World& world, uint16_t slot) {
  SimCounters& counters = world.counters;
  const Settings& settings = world.settings;
  Cell& mother = world.cells[slot];
  counters.lastDaughterSlot = 0;

  if (mother.daughterLength == 0) {
    AddAge(mother, -static_cast<int32_t>(settings.zeroLengthSpawnBonus));
    ++world.events.failedSpawns;
    return;
  }

  int newSlot = 1;
  if (world.indexes.built) {
    newSlot = LowestFreeSlot(world);
  } else {
    while (newSlot <= slotCount && world.cells[newSlot].alive != 0) ++newSlot;
  }
  const AreaFields motherBefore = AreaFieldsOf(mother);
  if (newSlot > slotCount || newSlot == slot) {
    // The copied words stay in the pool as dead code.
    AddAge(mother, 1);
    EraseDaughterArea(world, slot);
    mother.daughterStart = 0;
    mother.daughterLength = 0;
    SlotChanged(world, slot, motherBefore);
    ++world.events.failedSpawns;
    return;
  }

  // The stack words and the reserved bytes of the record stay as they were: the stack is empty.
  Cell& daughter = world.cells[newSlot];
  const AreaFields daughterBefore = AreaFieldsOf(daughter);
  daughter.start = mother.daughterStart;
  daughter.length = mother.daughterLength;
  daughter.color = mother.color;
  daughter.name = mother.name;
  daughter.registers = mother.registers;
  daughter.flags = 0;
  daughter.ipMark = 0;
  daughter.daughterStart = 0;
  daughter.daughterLength = 0;
  daughter.alive = 1;
  daughter.ip = daughter.start;
  daughter.sp = 0;
  daughter.age = 0;

  // Reading changes nothing, so a copy of another length is inexact without a look at its words,
  // and words that lie inside the pool unwrapped compare as two stretches of it.
  bool exact = daughter.length == mother.length;
  if (exact && mother.start + mother.length <= poolSize && daughter.start + daughter.length <= poolSize) {
    exact = std::equal(world.pool.begin() + mother.start, world.pool.begin() + mother.start + mother.length,
                       world.pool.begin() + daughter.start);
  } else if (exact) {
    for (int32_t i = 0; i < daughter.length; ++i) {
      if (PoolRead(world, mother.start + i) != PoolRead(world, daughter.start + i)) exact = false;
    }
  }

  if (!exact) {
    daughter.color = static_cast<uint8_t>(daughter.color + 1);
    daughter.flags |= flagNewStrain;
    AddAge(mother, -static_cast<int32_t>(settings.badBirthBonus));
  } else {
    AddAge(mother, -static_cast<int32_t>(settings.goodBirthBonus));
    if ((mother.flags & flagNamed) != 0 && (mother.flags & flagMutant) == 0) daughter.flags |= flagNamed;
    // Tiny genomes are not worth a gene bank file.
    if ((mother.flags & (flagNewStrain | flagMutant)) != 0 && daughter.length > 4 && world.hooks.bankCell) {
      world.hooks.bankCell(world.hooks.bankContext, world, static_cast<uint16_t>(newSlot));
    }
  }
  if (daughter.color > 7) daughter.color = 1;
  ++world.events.births;
  if (exact) ++world.events.exactBirths;

  counters.lastDaughterSlot = static_cast<int16_t>(newSlot);
  if (newSlot > counters.highestSlot) counters.highestSlot = static_cast<int16_t>(newSlot);
  mother.daughterStart = 0;
  mother.daughterLength = 0;
  DaughterAreaBecameGenome(world, slot, motherBefore, newSlot, daughterBefore);
  DrawCell(world, static_cast<uint16_t>(newSlot));
  ReportCellEvent(world, CellEvent{exact ? CellEventKind::divisionExact : CellEventKind::divisionNewStrain, slot, 0, 0,
                                   static_cast<uint16_t>(newSlot)});
}

}  // namespace poolsim::engine
