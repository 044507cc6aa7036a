#include "app/run_control.h"

#include <cinttypes>
#include <cstdio>

#include "app/interrupts.h"
#include "engine/pool.h"

namespace poolsim::app {
namespace {

using Clock = std::chrono::steady_clock;

void ShowProgress(RunControl& control, const engine::World& world) {
  const Clock::time_point now = Clock::now();
  const double seconds = std::chrono::duration<double>(now - control.lastProgress).count();
  if (seconds < 0.25) return;
  const int64_t instructions = FullInstructionCount(world);
  const double rate = static_cast<double>(instructions - control.lastProgressInstructions) / seconds;
  std::fprintf(stderr, "\rcycle %" PRId32 "  population %" PRId32 "  %.1f million instructions/s   ",
               world.counters.cycleCount, world.counters.population, rate / 1e6);
  std::fflush(stderr);
  control.lastProgress = now;
  control.lastProgressInstructions = instructions;
}

// What keeps the pool from dividing, as far as the counters show it.
std::string FrozenCause(const engine::World& world, int liveSlots) {
  const int32_t memSpace = world.counters.memSpace;
  const int32_t threshold = world.settings.reaperThreshold;
  char text[160];
  if (memSpace > threshold) {
    std::snprintf(text, sizeof text, "memSpace %" PRId32 " is above reaperThreshold %" PRId32 " and no cell divides",
                  memSpace, threshold);
  } else if (liveSlots == engine::slotCount) {
    std::snprintf(text, sizeof text,
                  "all %d slots are live and memSpace %" PRId32 " stays below reaperThreshold %" PRId32,
                  engine::slotCount, memSpace, threshold);
  } else {
    std::snprintf(text, sizeof text, "memSpace %" PRId32 " stays below reaperThreshold %" PRId32 " and no cell divides",
                  memSpace, threshold);
  }
  return text;
}

void WatchForFrozenPool(RunControl& control, engine::World& world) {
  const int32_t cycle = world.counters.cycleCount;
  const bool loaded = cycle != engine::Wrapping32(control.previousCycle, 1);
  control.previousCycle = cycle;
  // A load (the L key, a key script) sets another cycle count: the wait starts again from there.
  if (loaded) control.lastBirthCycle = engine::Wrapping32(cycle, -1);
  if (world.events.births != control.birthsSeen) {
    control.birthsSeen = world.events.births;
    control.lastBirthCycle = cycle;
    return;
  }
  std::optional<FrozenPool>& frozen = control.records.frozen;
  if (frozen || control.frozenAfter <= 0) return;
  if (static_cast<uint32_t>(cycle) - static_cast<uint32_t>(control.lastBirthCycle) <
      static_cast<uint64_t>(control.frozenAfter)) {
    return;
  }
  int liveSlots = 0;
  for (int slot = 1; slot <= engine::slotCount; ++slot) liveSlots += world.cells[slot].alive != 0 ? 1 : 0;
  // An empty pool is extinct, not frozen; the cycle announces that itself.
  if (liveSlots == 0) return;
  frozen = FrozenPool{control.lastBirthCycle, cycle, FrozenCause(world, liveSlots)};
  const std::string line = FrozenLine(*frozen);
  if (control.frozenOnStandardError) {
    SayOnStandardError(control.records, "cycle " + std::to_string(cycle) + ": " + line);
  }
  if (control.frozenNoticed) control.frozenNoticed(control.frozenContext, line);
  if (control.stopWhenFrozen) world.counters.stopRequested = true;
}

void CycleEnded(void* context, engine::World& world) {
  RunControl& control = *static_cast<RunControl*>(context);
  WriteCycleRecords(control.records, world);
  WatchForFrozenPool(control, world);
  if (control.progress && world.counters.cycleCount % 64 == 0) ShowProgress(control, world);
  if (control.cycleLimit && world.counters.cycleCount >= *control.cycleLimit) world.counters.stopRequested = true;
  if (InterruptSignal() != 0) world.counters.stopRequested = true;
}

}  // namespace

void StartRunControl(RunControl& control, engine::World& world) {
  control.records.progressLine = control.progress;
  StartRunRecords(control.records, world);
  control.lastProgress = control.records.started;
  control.lastProgressInstructions = control.records.startInstructions;
  control.birthsSeen = world.events.births;
  control.lastBirthCycle = world.counters.cycleCount;
  control.previousCycle = world.counters.cycleCount;
  world.hooks.runContext = &control;
  world.hooks.cycleEnded = CycleEnded;
}

}  // namespace poolsim::app
