// The pace of a run the operator watches: a limit of cycles a second, kept by sleeping between
// cycles, so a limited run computes exactly what an unlimited one does, only slower; the rate the
// run goes at; and the status line that shows them (the window's title, the terminal's last row).
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "engine/world.h"

namespace poolsim::ui {

struct UiState;

constexpr int64_t largestCycleLimit = 1'000'000;  // cycles a second; far beyond what a run reaches

struct RunPace {
  int64_t maxCyclesPerSecond = 0;  // 0: no limit
  bool neverLimited = false;       // a key script run: it goes at full speed whatever the limit
  std::string notice;              // shown first when not empty (a frozen pool, say)
  double cyclesPerSecond = 0;      // measured over the last quarter second or so; 0: not yet

  std::chrono::steady_clock::time_point nextCycleDue{};   // with a limit: when the next may end
  std::chrono::steady_clock::time_point measuredSince{};  // the rate counts cycles from here
  int32_t measuredSinceCycle = 0;
  uint32_t cyclesUntilClockRead = 0;  // without a limit the clock is read only every few cycles
};

// At the end of every cycle, before its keys are read: with a limit, waits for the cycle's turn
// (showing the picture and ending the wait for a key); measures the rate and renews the status
// line now and then.
void PaceCycle(const engine::World& world, UiState& ui);

// The keys + (double the limit), - (halve it, to no less than 1; without a limit: half the rate
// the run goes at) and = (no limit). False, and nothing changed, for any other key.
bool ChangeCycleLimit(const engine::World& world, UiState& ui, uint8_t key);

// "poolsim: cycle 1234, population 56, 49.9 cycles/s, limit 50 (+ - =)"; a notice goes right
// after "poolsim: ", followed by " - ".
std::string RunStatusLine(const engine::World& world, const RunPace& pace);

}  // namespace poolsim::ui
