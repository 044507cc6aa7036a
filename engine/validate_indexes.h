// Checking World::indexes against the pool and the records they are derived from. The checking
// builds (the tests, CI, the fuzzers) do it after every cycle, so that a write that bypasses the
// indexes stops the run in the cycle it happened, not thousands of cycles later in a search that
// went wrong; the builds users run compile the calls away.
#pragma once

#include <string>

#include "engine/world.h"

namespace poolsim::engine {

#if POOLSIM_VALIDATE_INDEXES
constexpr bool indexesValidatedEveryCycle = true;
#else
constexpr bool indexesValidatedEveryCycle = false;
#endif

// The first place where the kept indexes differ from the ones the pool and the records give, as one
// line naming the index, the slot or pool word, what was expected and what was found; empty when
// they agree or were never built. Allocates nothing when they agree.
std::string FindIndexFault(const World& world);

// Aborts the program with FindIndexFault's line when there is one, naming the cycle just counted
// in counters.cycleCount (its turns, its cosmic ray, the keys it served).
void ValidateIndexes(const World& world);

}  // namespace poolsim::engine
