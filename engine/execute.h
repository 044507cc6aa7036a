// The virtual CPU: one instruction of one cell.
#pragma once

#include <cstdint>

#include "engine/world.h"

namespace poolsim::engine {

// Executes the instruction at the cell's ip; k is its 1-based number within the cell's slice.
// Does nothing for a dead cell.
void ExecuteInstruction(World& world, uint16_t slot, uint16_t k);
// A turn: instructions 1..slice of the cell in slot, as many ExecuteInstruction calls would.
// expectedWord is the pool word the caller read at the cell's ip ahead of time (the cycle reads
// it two turns before); any word will do, but the turn is quicker when it is still the word there.
void ExecuteSlice(World& world, uint16_t slot, uint32_t slice, uint16_t expectedWord);

void PushValue(World& world, uint16_t slot, uint16_t value);
// An empty stack ages the cell and gives 0.
uint16_t PopValue(World& world, uint16_t slot);

}  // namespace poolsim::engine
