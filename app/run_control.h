// What a run does after every cycle besides simulating: end at --cycles or on an interrupt, write
// --trace, --stats and --abundance rows, notice a frozen pool, show progress on a terminal; and the
// closing summary, as text and as JSON.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "app/pool_crc.h"
#include "engine/world.h"
#include "genomes/genotype_census.h"

namespace poolsim::app {

// A pool in which live cells exist but none has divided for frozenAfter cycles.
struct FrozenPool {
  int32_t sinceCycle = 0;  // the cycle count after the last division (the run's start if none)
  int32_t atCycle = 0;     // when it was noticed
  std::string cause;       // what the run can see of why: slots all taken, memSpace below the reaper
};

// A file the run writes rows to as it goes. A write that fails (a full disk) gives the file up when
// it shows, within a fraction of a second, and the run goes on without it.
struct RecordFile {
  std::string name;           // as given on the command line
  const char* what = "";      // "trace", "statistics", "abundance", for messages
  std::FILE* file = nullptr;  // null: not asked for, or given up
};

// An output that could not be written. It is said on standard error when it happens, listed in
// the JSON summary, and told by the exit code.
struct OutputFailure {
  std::string file;
  std::string error;   // the system's description and the error number
  int32_t cycle = 0;   // cycleCount when it failed
};

struct RunControl {
  std::optional<int64_t> cycleLimit;   // stop once cycleCount >= this
  RecordFile trace;                    // one line per cycle
  PoolCrc poolCrc;                     // the trace's pool CRC, kept current
  RecordFile stats;                    // a CSV row every statsEvery cycles
  RecordFile abundance;                // a CSV row per live genotype every statsEvery cycles
  int64_t statsEvery = 100;
  bool progress = false;               // a progress line on standard error (a terminal)
  std::vector<OutputFailure> failures;  // the outputs that failed, in order

  int64_t frozenAfter = 20000;         // cycles without a division that make a pool frozen; 0: never
  bool stopWhenFrozen = false;         // end the run as the Q key does once the pool is frozen
  bool frozenOnStandardError = false;  // say so on standard error (a headless run)
  // Told once when the pool is found frozen, with the line that says so (the display's notice).
  void* frozenContext = nullptr;
  void (*frozenNoticed)(void* context, const std::string& line) = nullptr;
  std::optional<FrozenPool> frozen;

  std::chrono::steady_clock::time_point started;
  int64_t cyclesRun = 0;               // cycles run, whatever a load did to the cycle count
  int64_t startInstructions = 0;
  engine::EventCounts startEvents;     // the counts when the run started
  engine::EventCounts lastRowEvents;   // the counts at the last --stats row
  int64_t birthsSeen = 0;              // births at the last cycle's end
  int32_t lastBirthCycle = 0;          // cycle count at the end of the last cycle with a birth
  int32_t previousCycle = 0;           // cycle count at the last cycle's end
  std::chrono::steady_clock::time_point lastProgress;
  std::chrono::steady_clock::time_point lastFlush;  // when the records' rows last went out
  int64_t lastProgressInstructions = 0;
  genomes::BankLookup bankLookup;      // bank names and parents for --abundance
};

int64_t FullInstructionCount(const engine::World& world);

// Opens the trace, stats and abundance files; false with a message when one cannot be created,
// and then none is left open or made.
// An empty name leaves that output off.
[[nodiscard]] bool OpenRunOutputs(RunControl& control, const std::string& traceFile, const std::string& statsFile,
                                  const std::string& abundanceFile, std::string& message);
// Closes them; a close that fails is an output failure as a failed row is.
void CloseRunOutputs(RunControl& control);

// Writes the CSV headers and installs the cycleEnded hook; call right before the first cycle.
void StartRunControl(RunControl& control, engine::World& world);

// Writes "poolsim: " + line on standard error at once (over the progress line) and keeps the
// failure for the summary and the exit code.
void ReportOutputFailure(RunControl& control, const std::string& line, OutputFailure failure);
// Removes a file whose writing failed, when it is a regular file: what was written of it would
// look complete and is not. A device or a pipe (/dev/full, /dev/stdout) is left alone. True when
// removed.
bool RemoveFailedFile(const std::string& path);

// "20000 cycles, 19385712 instructions in 1.93 s (10.0 million instructions/s), population 912,
// memSpace 19983, births 5120, deaths 4210", and for a pool found frozen a second line that says so.
std::string RunSummary(const RunControl& control, const engine::World& world);

// What the run was started with, for the JSON summary.
struct RunOrigin {
  uint32_t seed = 0;     // the random state at start, before any --load
  std::string loadBase;  // --load, empty when none
};

// The end summary as one JSON object, without a line end.
std::string RunSummaryJson(const RunControl& control, const engine::World& world, const RunOrigin& origin);

// The trace line of the current state, without its line end; poolCrc is the pool's CRC-32.
std::string TraceLine(const engine::World& world, uint32_t poolCrc);
std::string TraceLine(const engine::World& world);

// "the pool is frozen: no cell has divided since cycle 1200 (20000 cycles); all 2048 slots are live
// and memSpace 18688 stays below reaperThreshold 20000".
std::string FrozenLine(const FrozenPool& frozen);

}  // namespace poolsim::app
