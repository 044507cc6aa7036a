// The simulation cycle: every live cell's slice in slot order, the reaper, the counters, the
// cosmic ray and the operator's keys, until stopRequested.
#pragma once

#include <cstdint>

#include "engine/world.h"

namespace poolsim::engine {

void RunCycles(World& world);
// The slice of the cell in slot; raises a slicer below 16 to 16 first.
uint16_t SliceSize(World& world, uint16_t slot);
// The slice of a genome of length words for a slicer of 16 or more: (length - 1) div slicer + 1
// in unsigned 16-bit, so that a length of 0 gives the largest slice and 1..slicer give one.
constexpr uint16_t SliceOf(uint16_t length, uint16_t slicer) {
  const uint16_t fromLength = static_cast<uint16_t>(length - 1);
  return fromLength < slicer ? 1 : static_cast<uint16_t>(fromLength / slicer + 1);
}
uint16_t BitMask(uint16_t n);

}  // namespace poolsim::engine
