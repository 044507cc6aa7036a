// The reaper: the queue of live slots ordered by age, and the death of a cell.
//
// The queue names slots, not organisms. It is rebuilt every tenth cycle and otherwise only loses
// entries from its end, so whatever record a slot holds when its entry comes up is the one that
// dies, even a cell born into that slot since the rebuild, or none at all.
#include <utility>

#include "engine/cycle.h"

namespace poolsim::engine {

void BuildReaperQueue(World& world) {
  ReaperQueue& queue = world.reaperQueue;
  queue.count = 0;
  for (int slot = 1; slot <= slotCount; ++slot) {
    if (world.cells[slot].alive != 0) queue.entries[++queue.count] = static_cast<uint16_t>(slot);
  }
  // The records move, not the entries: the queue keeps listing the live slots in ascending order
  // and the ages come to ascend along it. Which of several equal-aged records lands in which slot
  // follows from this exact exchange order (equal ages are never exchanged), and the cell viewer
  // and the save files show the slot numbers, so the procedure stays as it is.
  for (int i = 1; i <= queue.count; ++i) {
    for (int j = i; j <= queue.count; ++j) {
      Cell& earlier = world.cells[queue.entries[i]];
      Cell& later = world.cells[queue.entries[j]];
      if (earlier.age > later.age) std::swap(earlier, later);
    }
  }
}

void KillCell(World& world, uint16_t slot) {
  Cell& cell = world.cells[slot];
  // A freed block may let a request that failed earlier in this cycle succeed again, so the
  // refusal threshold is raised above what this death gives back.
  int16_t& failed = world.counters.failedRequestSize;
  if (failed > 0 && failed < cell.length) failed = static_cast<int16_t>(cell.length + 1);
  if (failed > 0 && failed < cell.daughterLength) failed = static_cast<int16_t>(cell.daughterLength + 1);

  if (world.hooks.eraseCell) world.hooks.eraseCell(world.hooks.drawContext, world, slot, 0);

  if (cell.alive != 0) {
    int32_t& memSpace = world.counters.memSpace;
    memSpace = Wrapping32(memSpace, -static_cast<int32_t>(cell.length));
    if (cell.daughterLength != 0) memSpace = Wrapping32(memSpace, -static_cast<int32_t>(cell.daughterLength));
  }
  // Nothing else changes: the dead genome stays in the pool, readable by the living.
  cell.alive = 0;
}

}  // namespace poolsim::engine
