// The CRC-32 of the pool block (64002 bytes, as the save file stores it), kept current for the
// trace from the words the engine notes as written: a cycle then costs the words that changed,
// not a pass over the whole pool. CRC-32 is linear, so a changed word enters as the CRC of its
// difference, shifted past the bytes that follow it (a multiplication by a power of x modulo the
// CRC polynomial, one per word, made once).
#pragma once

#include <array>
#include <cstdint>

#include "engine/world.h"

namespace poolsim::app {

struct PoolCrc {
  uint32_t crc = 0;
  std::array<int16_t, engine::poolBlockWords> counted{};  // the pool as the crc counts it
  // Per word, x^(8 * the bytes after it) modulo the polynomial, in zlib's reflected form.
  std::array<uint32_t, engine::poolBlockWords> shiftPast{};
};

// The CRC of the whole pool block, counted byte by byte.
uint32_t WholePoolCrc(const engine::World& world);

// Counts the whole pool and has the engine note its writes from now on.
void StartPoolCrc(PoolCrc& poolCrc, engine::World& world);
// The CRC of the pool as it is now; takes in, and clears, the engine's notes.
uint32_t CurrentPoolCrc(PoolCrc& poolCrc, engine::World& world);

}  // namespace poolsim::app
