// Reproduction: reserving a daughter area, and splitting it off as a new cell.
#pragma once

#include <cstdint>

#include "engine/world.h"

namespace poolsim::engine {

// size: on entry the wanted words; on return the area's offset from the cell's start, 32767 when
// no room was found, or the cell's daughterStart when the size after the limits is 2 or less.
void AllocateDaughter(World& world, uint16_t slot, int16_t& size);
// Sets counters.lastDaughterSlot to the newborn's slot, or 0.
void DivideCell(World& world, uint16_t slot);

}  // namespace poolsim::engine
