// What a run writes of itself: the --trace, --stats and --abundance rows as it goes, and at its end
// the summary, as a line of text and as JSON.
//
// A record that cannot be written does not stop the run: it is said on standard error at once,
// removed when it is a regular file (what was written of it would look complete and is not), and
// listed in the JSON summary, and the exit code tells of it.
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

// A pool in which live cells exist but none has divided for a while (RunControl::frozenAfter).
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
  std::string error;  // the system's description and the error number
  int32_t cycle = 0;  // cycleCount when it failed
};

// The records of one run, and what the run has done since it started, which the rows and the
// summary tell.
struct RunRecords {
  RecordFile trace;      // one line per cycle
  PoolCrc poolCrc;       // the trace's pool CRC, kept current
  RecordFile stats;      // a CSV row every statsEvery cycles
  RecordFile abundance;  // a CSV row per live genotype every statsEvery cycles
  int64_t statsEvery = 100;
  bool progressLine = false;            // a progress line stands on standard error: a message blanks it first
  std::vector<OutputFailure> failures;  // the outputs that failed, in order
  std::optional<FrozenPool> frozen;     // the pool once found frozen

  std::chrono::steady_clock::time_point started;
  int64_t cyclesRun = 0;  // cycles run, whatever a load did to the cycle count
  int64_t startInstructions = 0;
  engine::EventCounts startEvents;                  // the counts when the run started
  engine::EventCounts lastRowEvents;                // the counts at the last --stats row
  int32_t lastCycle = 0;                            // cycle count at the last cycle's end, or at the start
  std::chrono::steady_clock::time_point lastFlush;  // when the rows last went out
  genomes::BankLookup bankLookup;                   // bank names and parents for --abundance
};

int64_t FullInstructionCount(const engine::World& world);

// Opens the trace, stats and abundance files; false with a message when one cannot be created,
// and then none is left open or made.
// An empty name leaves that output off.
[[nodiscard]] bool OpenRunOutputs(RunRecords& records, const std::string& traceFile, const std::string& statsFile,
                                  const std::string& abundanceFile, std::string& message);
// Closes them; a close that fails is an output failure as a failed row is.
void CloseRunOutputs(RunRecords& records);

// Notes where the run starts and writes the CSV headers; right before the first cycle. The world
// is not const: the trace's CRC has the engine note its writes to the pool, and takes the notes.
void StartRunRecords(RunRecords& records, engine::World& world);
// The rows of the cycle that has just ended.
void WriteCycleRecords(RunRecords& records, engine::World& world);

// Writes "poolsim: " + line on standard error at once, over the progress line.
void SayOnStandardError(const RunRecords& records, const std::string& line);
// Says the line and keeps the failure for the summary and the exit code.
void ReportOutputFailure(RunRecords& records, const std::string& line, OutputFailure failure);
// Removes a file whose writing failed, when it is a regular file. A device or a pipe (/dev/full,
// /dev/stdout) is left alone. True when removed.
bool RemoveFailedFile(const std::string& path);

// "20000 cycles, 19385712 instructions in 1.93 s (10.0 million instructions/s), population 912,
// memSpace 19983, births 5120, deaths 4210", and for a pool found frozen a second line that says so.
std::string RunSummary(const RunRecords& records, const engine::World& world);

// What the run was started with, for the JSON summary.
struct RunOrigin {
  uint32_t seed = 0;               // the random state at start, before any --load
  std::optional<uint32_t> reseed;  // --reseed: the random state right after the --load
  std::string loadBase;            // --load, empty when none
};

// The end summary as one JSON object, without a line end.
std::string RunSummaryJson(const RunRecords& records, const engine::World& world, const RunOrigin& origin);

// The trace line of the current state, without its line end; poolCrc is the pool's CRC-32.
std::string TraceLine(const engine::World& world, uint32_t poolCrc);

// "the pool is frozen: no cell has divided since cycle 1200 (20000 cycles); all 2048 slots are live
// and memSpace 18688 stays below reaperThreshold 20000".
std::string FrozenLine(const FrozenPool& frozen);

}  // namespace poolsim::app
