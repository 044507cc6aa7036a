// The engine's step-by-step procedures exactly as they are defined, kept to check the faster
// methods of the engine against (property tests) and to time them side by side (the benchmark).
#pragma once

#include <utility>

#include "engine/world.h"

namespace poolsim::literal {

// The reaper queue with the exchange age sort: pairs of whole records, every pair compared.
inline void BuildReaperQueue(engine::World& world) {
  engine::ReaperQueue& queue = world.reaperQueue;
  queue.count = 0;
  for (int slot = 1; slot <= engine::slotCount; ++slot) {
    if (world.cells[slot].alive != 0) queue.entries[++queue.count] = static_cast<uint16_t>(slot);
  }
  for (int i = 1; i <= queue.count; ++i) {
    for (int j = i; j <= queue.count; ++j) {
      engine::Cell& earlier = world.cells[queue.entries[i]];
      engine::Cell& later = world.cells[queue.entries[j]];
      if (earlier.age > later.age) std::swap(earlier, later);
    }
  }
}

}  // namespace poolsim::literal
