// What a run does after every cycle besides simulating: end at --cycles or on an interrupt, write
// --trace and --stats rows, show progress on a terminal; and the closing summary.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "app/pool_crc.h"
#include "engine/world.h"

namespace poolsim::app {

struct RunControl {
  std::optional<int64_t> cycleLimit;   // stop once cycleCount >= this
  std::FILE* trace = nullptr;          // one line per cycle
  PoolCrc poolCrc;                     // the trace's pool CRC, kept current
  std::FILE* stats = nullptr;          // a CSV row every statsEvery cycles
  int64_t statsEvery = 100;
  bool progress = false;               // a progress line on standard error (a terminal)
  std::string failure;                 // set when writing a trace or stats row failed

  std::chrono::steady_clock::time_point started;
  int32_t startCycle = 0;
  int64_t startInstructions = 0;
  std::chrono::steady_clock::time_point lastProgress;
  int64_t lastProgressInstructions = 0;
};

int64_t FullInstructionCount(const engine::World& world);

// Opens the trace and stats files and writes the stats header; false with a message on failure.
[[nodiscard]] bool OpenRunOutputs(RunControl& control, const std::string& traceFile, const std::string& statsFile,
                                  std::string& message);
void CloseRunOutputs(RunControl& control);

// Installs the cycleEnded hook; call right before the first cycle.
void StartRunControl(RunControl& control, engine::World& world);

// "20000 cycles, 19385712 instructions in 1.93 s (10.0 million instructions/s), population 912,
// memSpace 19983".
std::string RunSummary(const RunControl& control, const engine::World& world);

// The trace line of the current state, without its line end; poolCrc is the pool's CRC-32.
std::string TraceLine(const engine::World& world, uint32_t poolCrc);
std::string TraceLine(const engine::World& world);

}  // namespace poolsim::app
