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
  // The first instruction of a slice ages the cell unless sliceAgerMax is 0.
  bool firstInstructionAges = true;
  // While colorMode is 1 the first instruction of a turn counts the cell's colour byte here, one
  // entry for every byte, and the cycle adds entries 1..7 into colourCount after its last turn:
  // no range test on the way. Null: counted into colourCount directly (any mode).
  int16_t* turnsByColour = nullptr;
};
TurnSettings TurnSettingsOf(const World& world);

// A turn: instructions 1..slice of the cell in slot, which must be live, as many ExecuteInstruction
// calls would, but with the colours counted as turn says. expectedWord is the pool word the caller read at the cell's
// ip ahead of time (the cycle reads it two turns before); any word will do, but the turn is quicker
// when it is still the word there.
void ExecuteSlice(World& world, uint16_t slot, uint32_t slice, uint16_t expectedWord, const TurnSettings& turn);

void PushValue(World& world, uint16_t slot, uint16_t value);
// An empty stack ages the cell and gives 0.
uint16_t PopValue(World& world, uint16_t slot);

}  // namespace poolsim::engine
