// Start-up pieces of the engine: a fresh world, the defaults, the template self-test.
#pragma once

#include <cstdint>
#include <ostream>

#include "engine/world.h"

namespace poolsim::engine {

// Every setting and counter to its start value; lastSaveMinute from minuteOfDay, memSpace from
// the lengths of the loaded cells in slots 1 and 2.
void SetDefaults(World& world, int16_t minuteOfDay);

// Template-addressing self-test: "Clearing Pool...", the "Checking" lines, any "Error!" lines.
void RunAddressTest(World& world, uint16_t addrWord, uint16_t tempWord, std::ostream& console);

}  // namespace poolsim::engine
