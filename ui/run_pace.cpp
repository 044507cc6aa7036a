#include "ui/run_pace.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "ui/ui_state.h"

namespace poolsim::ui {
namespace {

using Clock = std::chrono::steady_clock;

// A run without a limit reads the clock once in this many cycles: a cycle can take a few
// microseconds, and the rate needs no finer grain.
constexpr uint32_t cyclesPerClockRead = 16;
constexpr auto measureEvery = std::chrono::milliseconds(250);
// A limited run that has fallen this far behind (a pause, the menu, slow cycles) takes up the
// pace from now instead of racing to catch up.
constexpr auto catchUpLimit = std::chrono::milliseconds(250);

void Measure(const engine::World& world, UiState& ui, Clock::time_point now) {
  RunPace& pace = ui.pace;
  const int32_t cycle = world.counters.cycleCount;
  if (pace.measuredSince == Clock::time_point{}) {
    pace.measuredSince = now;
    pace.measuredSinceCycle = cycle;
    ui.screen.statusLine = RunStatusLine(world, pace);
    return;
  }
  const auto elapsed = now - pace.measuredSince;
  if (elapsed < measureEvery) return;
  pace.cyclesPerSecond = static_cast<double>(static_cast<int64_t>(cycle) - pace.measuredSinceCycle) /
                         std::chrono::duration<double>(elapsed).count();
  pace.measuredSince = now;
  pace.measuredSinceCycle = cycle;
  ui.screen.statusLine = RunStatusLine(world, pace);
}

}  // namespace

void PaceCycle(const engine::World& world, UiState& ui) {
  RunPace& pace = ui.pace;
  // A key may open a screen that holds the run (a pause, the menu): the status shows where it stands.
  if (common::KeyWaiting(ui.screen.keys)) ui.screen.statusLine = RunStatusLine(world, pace);
  const bool limiting = pace.maxCyclesPerSecond > 0 && !pace.neverLimited;
  if (!limiting) {
    if (pace.cyclesUntilClockRead > 0) {
      --pace.cyclesUntilClockRead;
      return;
    }
    pace.cyclesUntilClockRead = cyclesPerClockRead;
  }
  Clock::time_point now = Clock::now();
  if (limiting) {
    const auto interval = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(1.0 / static_cast<double>(pace.maxCyclesPerSecond)));
    if (pace.nextCycleDue == Clock::time_point{} || now - pace.nextCycleDue > catchUpLimit) {
      pace.nextCycleDue = now;
    } else if (now < pace.nextCycleDue) {
      IdleUntil(ui.screen, pace.nextCycleDue);
      now = Clock::now();
    }
    pace.nextCycleDue += interval;
  }
  Measure(world, ui, now);
}

bool ChangeCycleLimit(const engine::World& world, UiState& ui, uint8_t key) {
  RunPace& pace = ui.pace;
  int64_t& limit = pace.maxCyclesPerSecond;
  switch (key) {
    case '+':
      if (limit > 0) limit = std::min(limit * 2, largestCycleLimit);
      break;
    case '-':
      if (limit > 0) {
        limit = std::max<int64_t>(limit / 2, 1);
      } else if (pace.cyclesPerSecond > 0) {
        limit = std::clamp<int64_t>(std::llround(pace.cyclesPerSecond / 2), 1, largestCycleLimit);
      }
      break;
    case '=': limit = 0; break;
    default: return false;
  }
  pace.nextCycleDue = {};  // the new pace starts from now
  ui.screen.statusLine = RunStatusLine(world, pace);
  return true;
}

std::string RunStatusLine(const engine::World& world, const RunPace& pace) {
  char rate[48] = "";
  if (pace.cyclesPerSecond > 0) {
    std::snprintf(rate, sizeof rate, pace.cyclesPerSecond < 100 ? ", %.1f cycles/s" : ", %.0f cycles/s",
                  pace.cyclesPerSecond);
  }
  // A notice comes first: a terminal's last row is cut at its width, and the notice is what must
  // be read.
  std::string line = "poolsim: " + (pace.notice.empty() ? "" : pace.notice + " - ") + "cycle " +
                     std::to_string(world.counters.cycleCount) + ", population " +
                     std::to_string(world.counters.population) + rate;
  if (!pace.neverLimited) {
    line += pace.maxCyclesPerSecond > 0 ? ", limit " + std::to_string(pace.maxCyclesPerSecond) : ", no limit";
    line += " (+ - =)";
  }
  return line;
}

}  // namespace poolsim::ui
