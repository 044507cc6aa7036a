// What a run writes of itself: the --trace, --stats and --abundance rows as it goes, and at its end
// the summary, as a line of text and as JSON.
//
// A record that cannot be written does not stop the run: it is said on standard error at once,
// removed when it is a regular file (what was written of it would look complete and is not), and
// listed in the JSON summary, and the exit code tells of it.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "app/injections.h"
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

// Every live genotype of the cycles since the last row, with its live cells summed over those
// cycles, for the abundance rows' interval mean. A genotype is its canonical words, as the census
// tells genotypes apart; the table is kept by a hash of them and holds the words to tell two
// genomes of one hash apart, so the sums are exact. Cleared at each row and kept at its size, so a
// cycle allocates nothing once the table has grown to the run's variety.
//
// Hashing every live genome every cycle would make a run with --abundance three quarters slower.
// Most cells are, cycle after cycle, the genotype they were: each slot remembers its cell's entry
// and pool words, and while they stand as they were, one compare of the words counts the cell.
class GenotypeTally {
 public:
  // Adds the live cells of the cycle that has just ended: one pass over the cell table, reading
  // each live genome once.
  void AddCycle(const engine::World& world);
  // The live cells of the genotype summed over the cycles added since Clear; 0 when never seen.
  int64_t CellCycles(const std::vector<uint16_t>& genome) const;
  void Clear();

 private:
  struct Entry {
    uint64_t hash = 0;
    uint32_t wordsAt = 0;  // into words_
    uint32_t length = 0;
    int64_t cellCycles = 0;
  };
  struct SlotMemo {
    int32_t entry = -1;              // the entry of the slot's cell when last read, -1 none
    std::vector<int16_t> poolWords;  // its words as they stood in the pool, not canonical
  };
  int32_t Find(uint64_t hash, const uint16_t* genome, uint32_t length) const;  // the bucket, or the empty one
  void Grow();

  std::vector<Entry> entries_;
  std::vector<uint16_t> words_;   // the entries' canonical words, one after the other
  std::vector<int32_t> buckets_;  // index into entries_, -1 empty; a power of two, under half full
  std::vector<uint16_t> genome_;  // the genome being read, canonical
  std::array<SlotMemo, engine::slotCount + 1> slots_;
};

// The cycles since the last --stats row (the row's own cycle included), for the columns that tell
// a row's interval and not only its cycle: the population rises and falls with the divisions of
// cells born together, about a hundred cycles apart, and a row every 100 cycles alone meets that
// rhythm at a slowly drifting phase, drawing waves and spikes the pool never had.
struct StatsInterval {
  // A counter over the interval's cycles: its sum (for the mean), least and most.
  struct Range {
    int64_t sum = 0;
    int32_t least = 0;
    int32_t most = 0;
  };
  int64_t cycles = 0;  // cycles in the interval so far
  Range population;
  Range memSpace;
  GenotypeTally genotypes;  // kept only with --abundance: a pass over every live genome each cycle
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
  StatsInterval interval;                           // the cycles since the last row, or since the start or a load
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
  // --inject's genomes, as placed or refused; with none given the summary has no such field.
  std::vector<InjectionOutcome> injections;
};

// The end summary as one JSON object, without a line end.
std::string RunSummaryJson(const RunRecords& records, const engine::World& world, const RunOrigin& origin);

// The trace line of the current state, without its line end; poolCrc is the pool's CRC-32.
std::string TraceLine(const engine::World& world, uint32_t poolCrc);

// "the pool is frozen: no cell has divided since cycle 1200 (20000 cycles); all 2048 slots are live
// and memSpace 18688 stays below reaperThreshold 20000".
std::string FrozenLine(const FrozenPool& frozen);

}  // namespace poolsim::app
