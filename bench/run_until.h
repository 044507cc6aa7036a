// Runs the cycle until a given cycle count, for the benchmark programs.
#pragma once

#include <cstdint>

#include "engine/cycle.h"
#include "engine/world.h"

namespace poolsim::bench {

inline void RunUntil(engine::World& world, int32_t cycle) {
  struct StopAt {
    int32_t cycle;
  } stop{cycle};
  world.hooks.runContext = &stop;
  world.hooks.cycleEnded = [](void* context, engine::World& w) {
    if (w.counters.cycleCount >= static_cast<StopAt*>(context)->cycle) w.counters.stopRequested = true;
  };
  engine::RunCycles(world);
  world.hooks.runContext = nullptr;
  world.hooks.cycleEnded = nullptr;
}

}  // namespace poolsim::bench
