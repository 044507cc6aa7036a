// Pool access. Every address, however far negative or positive, wraps into 0..31999; writes by a
// cell (writer >= 1) are restricted to its own genome and daughter area while writeRestrict is on.
#pragma once

#include <cstdint>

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

}  // namespace poolsim::engine
