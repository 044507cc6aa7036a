// Finding places in code: the nearest TEMP word whose register fields equal those of the
// searching instruction.
#pragma once

#include <cstdint>

#include "engine/world.h"

namespace poolsim::engine {

constexpr uint16_t searchBoth = 0;
constexpr uint16_t searchBackward = 1;
constexpr uint16_t searchForward = 2;

// The position of the nearest match around the cell's ip (it may lie below 0 or above 31999);
// with none within reach, the ip itself, and the cell ages by one.
int32_t FindTemplate(World& world, uint16_t slot, uint16_t direction);

}  // namespace poolsim::engine
