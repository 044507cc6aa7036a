// The run's one random generator: a 32-bit linear congruential state, saved with a system so that
// a loaded run continues the same sequence.
#pragma once

#include <cstdint>

#include "engine/world.h"

namespace poolsim::engine {

// Advances the state, then gives 0..n-1 (0 for n = 0, which still advances the state).
inline uint16_t Random(World& world, uint16_t n) {
  world.randomState = world.randomState * 134775813u + 1u;
  return static_cast<uint16_t>((static_cast<uint64_t>(world.randomState) * n) >> 32);
}

}  // namespace poolsim::engine
