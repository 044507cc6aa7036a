// The reaper: the queue of live slots ordered by age, rebuilt every tenth cycle, and the death of
// a cell.
#pragma once

#include <cstdint>

#include "engine/world.h"

namespace poolsim::engine {

// The live slots into the queue in ascending order, their records then sorted by age.
void BuildReaperQueue(World& world);
// The record of slot dies: its words are given back and its areas erased from the map.
void KillCell(World& world, uint16_t slot);

}  // namespace poolsim::engine
