#include "app/run_control.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstring>
#include <deque>
#include <string_view>
#include <unordered_set>

#include "app/interrupts.h"
#include "engine/pool.h"

namespace poolsim::app {
namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration duration) { return std::chrono::duration<double>(duration).count(); }

void WriteStatsRow(RunControl& control, const engine::World& world) {
  int64_t lengthSum = 0;
  int32_t live = 0;
  uint16_t minLength = 0;
  uint16_t maxLength = 0;
  std::unordered_set<std::string_view> genomes;
  // The words of genomes that do not lie inside the pool as one run, read as the engine reads them.
  std::deque<std::string> wrappedGenomes;
  for (int slot = 1; slot <= engine::slotCount; ++slot) {
    const engine::Cell& cell = world.cells[slot];
    if (!cell.alive) continue;
    minLength = live == 0 ? cell.length : std::min(minLength, cell.length);
    maxLength = std::max(maxLength, cell.length);
    lengthSum += cell.length;
    ++live;
    // Cells the engine places never run past the pool's end, but a record loaded from a damaged
    // save may start anywhere up to 65535.
    if (cell.start + cell.length <= engine::poolSize) {
      genomes.emplace(reinterpret_cast<const char*>(&world.pool[cell.start]), size_t{cell.length} * 2);
      continue;
    }
    std::string& words = wrappedGenomes.emplace_back(size_t{cell.length} * 2, '\0');
    for (int i = 0; i < cell.length; ++i) {
      const int16_t word = engine::PoolRead(world, cell.start + i);
      std::memcpy(&words[static_cast<size_t>(i) * 2], &word, 2);
    }
    genomes.emplace(words);
  }
  const double mean = live > 0 ? static_cast<double>(lengthSum) / live : 0.0;
  std::fprintf(control.stats, "%" PRId32 ",%" PRId32 ",%" PRId32 ",%" PRId64 ",%.2f,%u,%u,%zu\n",
               world.counters.cycleCount, world.counters.population, world.counters.memSpace,
               FullInstructionCount(world), mean, static_cast<unsigned>(minLength), static_cast<unsigned>(maxLength),
               genomes.size());
}

void ShowProgress(RunControl& control, const engine::World& world) {
  const Clock::time_point now = Clock::now();
  const double seconds = Seconds(now - control.lastProgress);
  if (seconds < 0.25) return;
  const int64_t instructions = FullInstructionCount(world);
  const double rate = static_cast<double>(instructions - control.lastProgressInstructions) / seconds;
  std::fprintf(stderr, "\rcycle %" PRId32 "  population %" PRId32 "  %.1f million instructions/s   ",
               world.counters.cycleCount, world.counters.population, rate / 1e6);
  std::fflush(stderr);
  control.lastProgress = now;
  control.lastProgressInstructions = instructions;
}

void CycleEnded(void* context, engine::World& world) {
  RunControl& control = *static_cast<RunControl*>(context);
  if (control.trace &&
      std::fprintf(control.trace, "%s\n", TraceLine(world, CurrentPoolCrc(control.poolCrc, world)).c_str()) < 0) {
    control.failure = std::strerror(errno);
  }
  if (control.stats && world.counters.cycleCount % control.statsEvery == 0) WriteStatsRow(control, world);
  if (control.progress && world.counters.cycleCount % 64 == 0) ShowProgress(control, world);
  if (control.cycleLimit && world.counters.cycleCount >= *control.cycleLimit) world.counters.stopRequested = true;
  if (InterruptSignal() != 0) world.counters.stopRequested = true;
}

}  // namespace

int64_t FullInstructionCount(const engine::World& world) {
  return static_cast<int64_t>(world.counters.instructionBillions) * 1000000000 + world.counters.instructionCount;
}

bool OpenRunOutputs(RunControl& control, const std::string& traceFile, const std::string& statsFile,
                    std::string& message) {
  if (!traceFile.empty()) {
    control.trace = std::fopen(traceFile.c_str(), "w");
    if (!control.trace) {
      message = traceFile + ": cannot create the trace file: " + std::strerror(errno);
      return false;
    }
  }
  if (!statsFile.empty()) {
    control.stats = std::fopen(statsFile.c_str(), "w");
    if (!control.stats) {
      message = statsFile + ": cannot create the statistics file: " + std::strerror(errno);
      return false;
    }
    std::fputs("cycle,population,memSpace,instructions,meanLength,minLength,maxLength,distinctGenomes\n",
               control.stats);
  }
  return true;
}

void CloseRunOutputs(RunControl& control) {
  for (std::FILE** file : {&control.trace, &control.stats}) {
    if (*file && std::fclose(*file) != 0 && control.failure.empty()) control.failure = std::strerror(errno);
    *file = nullptr;
  }
  // Blanks over the progress line, so that the summary starts on a clean line.
  if (control.progress) std::fprintf(stderr, "\r%*s\r", 78, "");
}

void StartRunControl(RunControl& control, engine::World& world) {
  control.started = Clock::now();
  control.lastProgress = control.started;
  control.startCycle = world.counters.cycleCount;
  control.startInstructions = FullInstructionCount(world);
  control.lastProgressInstructions = control.startInstructions;
  if (control.trace) StartPoolCrc(control.poolCrc, world);
  world.hooks.runContext = &control;
  world.hooks.cycleEnded = CycleEnded;
}

std::string RunSummary(const RunControl& control, const engine::World& world) {
  const double seconds = Seconds(Clock::now() - control.started);
  const int64_t instructions = FullInstructionCount(world) - control.startInstructions;
  const int64_t cycles = static_cast<int64_t>(world.counters.cycleCount) - control.startCycle;
  char line[256];
  std::snprintf(line, sizeof line,
                "%" PRId64 " cycles, %" PRId64 " instructions in %.2f s (%.1f million instructions/s), population %"
                PRId32 ", memSpace %" PRId32,
                cycles, instructions, seconds, seconds > 0 ? static_cast<double>(instructions) / seconds / 1e6 : 0.0,
                world.counters.population, world.counters.memSpace);
  return line;
}

std::string TraceLine(const engine::World& world, uint32_t poolCrc) {
  char line[160];
  std::snprintf(line, sizeof line, "%" PRId32 " %" PRId32 " %" PRId32 " %d %" PRId32 " %" PRId32 " %" PRIu32 " %08" PRIx32,
                world.counters.cycleCount, world.counters.population, world.counters.memSpace,
                static_cast<int>(world.counters.highestSlot), world.counters.instructionBillions,
                world.counters.instructionCount, world.randomState, poolCrc);
  return line;
}

std::string TraceLine(const engine::World& world) { return TraceLine(world, WholePoolCrc(world)); }

}  // namespace poolsim::app
