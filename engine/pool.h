// Pool access. Every address, however far negative or positive, wraps into 0..31999; writes by a
// cell (writer >= 1) are restricted to its own genome and daughter area while writeRestrict is on.
#pragma once

#include <cstdint>

#include "engine/indexes.h"
#include "engine/world.h"

namespace poolsim::engine {

inline int32_t WrapAddress(int32_t address) {
  // Most addresses (every ip, most operands) lie inside already.
  if (static_cast<uint32_t>(address) < static_cast<uint32_t>(poolSize)) return address;
  int32_t wrapped = address % poolSize;
  return wrapped < 0 ? wrapped + poolSize : wrapped;
}

inline int16_t PoolRead(const World& world, int32_t address) { return world.pool[WrapAddress(address)]; }

inline void NotePoolChange(PoolChanges& changes, int32_t address) {
  uint64_t& bits = changes.listed[static_cast<size_t>(address) / 64];
  const uint64_t bit = uint64_t{1} << (address % 64);
  if ((bits & bit) != 0) return;
  bits |= bit;
  changes.words[changes.count++] = static_cast<uint16_t>(address);
}

// Stores the low 16 bits of value; a refused write ages the writer by one and stores nothing.
void PoolWrite(World& world, int32_t address, int32_t value, int32_t writer);

// PoolWrite by the cell in slot (1..2048), a MOV@ of its, with what most of its writes need in line:
// a write into the own areas of a word that is no TEMP word and replaces none.
void PoolWriteRefused(World& world, int32_t a, uint16_t writer);
void TemplateWordsChanged(World& world, int32_t a, uint16_t before, uint16_t after);
[[gnu::always_inline]] inline void CellPoolWrite(World& world, int32_t address, int32_t value, uint16_t writer) {
  const int32_t a = WrapAddress(address);
  if (world.settings.writeRestrict) {
    Cell& cell = world.cells[writer];
    // The area ends are 16-bit sums: genomes and daughter areas never wrap past 31999.
    const uint16_t ownEnd = static_cast<uint16_t>(cell.start + cell.length);
    const uint16_t daughterEnd = static_cast<uint16_t>(cell.daughterStart + cell.daughterLength);
    const bool inOwn = cell.start <= a && a < ownEnd;
    // A daughter area of length 0 ends where it starts, so it holds no word either.
    const bool inDaughter = cell.daughterStart <= a && a < daughterEnd;
    if (!inOwn && !inDaughter) [[unlikely]] {
      PoolWriteRefused(world, a, writer);
      return;
    }
    if (inOwn) cell.flags |= flagMutant;
  }
  // Widened, so that the high bytes come by a 32-bit shift.
  const uint32_t before = static_cast<uint16_t>(world.pool[a]);
  const uint32_t after = static_cast<uint16_t>(value);
  world.pool[a] = static_cast<int16_t>(after);
  // Only a TEMP word, come or gone, moves the template index; rewriting one with itself changes
  // nothing, which clearing its bit and setting it again also gives.
  if (world.indexes.built && (templateHighByte[before >> opcodeShift] | templateHighByte[after >> opcodeShift]))
      [[unlikely]] {
    TemplateWordsChanged(world, a, static_cast<uint16_t>(before), static_cast<uint16_t>(after));
  }
  if (world.poolChanges.kept) NotePoolChange(world.poolChanges, a);
}

}  // namespace poolsim::engine
