// The simulation cycle: every live cell's slice in slot order, the reaper, the counters, the
// cosmic ray and the operator's keys, until stopRequested.
#pragma once

#include <cstdint>

#include "engine/world.h"

namespace poolsim::engine {

void RunCycles(World& world);
uint16_t SliceSize(World& world, uint16_t slot);
uint16_t BitMask(uint16_t n);

}  // namespace poolsim::engine
