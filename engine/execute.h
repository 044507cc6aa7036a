// The virtual CPU: one instruction of one cell.
#pragma once

#include <cstdint>

#include "engine/world.h"

namespace poolsim::engine {

// Executes the instruction at the cell's ip; k is its 1-based number within the cell's slice.
// Does nothing for a dead cell.
void ExecuteInstruction(World& world, uint16_t slot, uint16_t k);

// What every instruction reads of the settings, taken once for a run of turns in which nothing
// changes them (the cycle's loop without trace hooks: only the operator's keys change settings,
// and they are handled after the last turn).
struct TurnSettings {
  // Random(errorRate) is 0 exactly when the advanced state is below ceil(2^32 / errorRate): the
  // error draw is one compare, state > errorFreeAbove meaning no error. For errorRate 0 and 1 the
  // draw always gives 0, and errorFreeAbove is the largest state, which no state exceeds.
  uint32_t errorFreeAbove = 0;
  // The age the first instruction of a slice adds: 1, or 0 for a sliceAgerMax of 0.
  int32_t firstInstructionAge = 1;
};
TurnSettings TurnSettingsOf(const World& world);

// A turn: instructions 1..slice of the cell in slot, which must be live, as many ExecuteInstruction
// calls would. expectedWord is the pool word the caller read at the cell's ip ahead of time (the
// cycle reads it two turns before); any word will do, but the turn is quicker when it is still the
// word there. kColourByCaller: the caller counts the cell's colour for the turn (at its start, as
// the cycle does while colorMode is 1), and the turn leaves colourCount alone.
template <bool kColourByCaller>
void ExecuteSlice(World& world, uint16_t slot, uint32_t slice, uint16_t expectedWord, const TurnSettings& turn);
extern template void ExecuteSlice<false>(World&, uint16_t, uint32_t, uint16_t, const TurnSettings&);
extern template void ExecuteSlice<true>(World&, uint16_t, uint32_t, uint16_t, const TurnSettings&);

void PushValue(World& world, uint16_t slot, uint16_t value);
// An empty stack ages the cell and gives 0.
uint16_t PopValue(World& world, uint16_t slot);

}  // namespace poolsim::engine
