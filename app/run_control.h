// What a run does after every cycle besides simulating: write its records (app/run_records.h), end
// at --cycles or on an interrupt, notice a frozen pool, show progress on a terminal.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "app/run_records.h"
#include "engine/world.h"

namespace poolsim::app {

struct RunControl {
  std::optional<int64_t> cycleLimit;  // stop once cycleCount >= this
  bool progress = false;              // a progress line on standard error (a terminal)
  RunRecords records;                 // the trace, the CSV rows and what the summary tells

  int64_t frozenAfter = 20000;         // cycles without a division that make a pool frozen; 0: never
  bool stopWhenFrozen = false;         // end the run as the Q key does once the pool is frozen
  bool frozenOnStandardError = false;  // say so on standard error (a headless run)
  // Told once when the pool is found frozen, with the line that says so (the display's notice).
  void* frozenContext = nullptr;
  void (*frozenNoticed)(void* context, const std::string& line) = nullptr;

  int64_t birthsSeen = 0;      // births at the last cycle's end
  int32_t lastBirthCycle = 0;  // cycle count at the end of the last cycle with a birth
  int32_t previousCycle = 0;   // cycle count at the last cycle's end
  std::chrono::steady_clock::time_point lastProgress;
  int64_t lastProgressInstructions = 0;
};

// Starts the records (OpenRunOutputs first) and installs the cycleEnded hook; call right before
// the first cycle.
void StartRunControl(RunControl& control, engine::World& world);

}  // namespace poolsim::app
