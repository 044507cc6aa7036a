#include "app/run_control.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cinttypes>
#include <cstring>
#include <utility>
#include <vector>

#include "app/interrupts.h"
#include "common/io_error.h"
#include "common/text_formats.h"
#include "engine/pool.h"
#include "engine/setting_names.h"

namespace poolsim::app {
namespace {

using Clock = std::chrono::steady_clock;

constexpr char statsHeader[] =
    "cycle,population,memSpace,instructions,meanLength,minLength,maxLength,genotypes,dominantCount,"
    "dominantLength,births,exactBirths,deaths,failedSpawns,banked\n";
constexpr char abundanceHeader[] = "cycle,genotype,length,count,parent\n";

// Rows reach their files at least this often: a reader sees them while the run goes on, and a
// write that fails (a full disk) shows within this time, not at the run's end. A flush after every
// row would cost a system call a cycle with --trace, a third of a cycle's time.
constexpr std::chrono::milliseconds flushInterval{250};

double Seconds(Clock::duration duration) { return std::chrono::duration<double>(duration).count(); }

std::array<RecordFile*, 3> Records(RunControl& control) { return {&control.trace, &control.stats, &control.abundance}; }

int StdioError() { return errno != 0 ? errno : EIO; }

void ClearProgressLine(const RunControl& control) {
  if (control.progress) std::fprintf(stderr, "\r%*s\r", 78, "");
}

// Closes the record. error: the write that failed, or 0 for a record that was written in full; a
// failed record is removed and reported.
void CloseRecord(RunControl& control, RecordFile& record, int error, int32_t cycle) {
  errno = 0;
  if (std::fclose(record.file) != 0 && error == 0) error = StdioError();
  record.file = nullptr;
  if (error == 0) return;
  std::string line = record.name + ": cannot write the " + record.what + " at cycle " + std::to_string(cycle) + ": " +
                     common::IoErrorText(error);
  if (RemoveFailedFile(record.name)) line += "; the file is removed";
  ReportOutputFailure(control, line, {record.name, common::IoErrorText(error), cycle});
}

// The first write that fails, here or when the buffer goes out, gives the record up.
void WriteRows(RunControl& control, RecordFile& record, const std::string& rows, int32_t cycle) {
  if (record.file == nullptr) return;
  errno = 0;
  if (std::fwrite(rows.data(), 1, rows.size(), record.file) != rows.size() || std::ferror(record.file)) {
    CloseRecord(control, record, StdioError(), cycle);
  }
}

void FlushRecords(RunControl& control, int32_t cycle) {
  for (RecordFile* record : Records(control)) {
    errno = 0;
    if (record->file && std::fflush(record->file) != 0) CloseRecord(control, *record, StdioError(), cycle);
  }
  control.lastFlush = Clock::now();
}

void WriteStatsRow(RunControl& control, const engine::World& world, const genomes::GenotypeCensus& census) {
  int64_t lengthSum = 0;
  uint16_t minLength = 0;
  uint16_t maxLength = 0;
  for (const genomes::LiveGenotype& genotype : census.genotypes) {
    const auto length = static_cast<uint16_t>(genotype.genome.size());
    minLength = &genotype == &census.genotypes.front() ? length : std::min(minLength, length);
    maxLength = std::max(maxLength, length);
    lengthSum += static_cast<int64_t>(length) * genotype.count;
  }
  const double mean = census.liveCells > 0 ? static_cast<double>(lengthSum) / census.liveCells : 0.0;
  const genomes::LiveGenotype* dominant = census.Dominant();
  const engine::EventCounts& now = world.events;
  const engine::EventCounts& last = control.lastRowEvents;
  char row[400];
  std::snprintf(row, sizeof row,
                "%" PRId32 ",%" PRId32 ",%" PRId32 ",%" PRId64 ",%.2f,%u,%u,%zu,%" PRId32 ",%zu,%" PRId64 ",%" PRId64
                ",%" PRId64 ",%" PRId64 ",%" PRId64 "\n",
                world.counters.cycleCount, world.counters.population, world.counters.memSpace,
                FullInstructionCount(world), mean, static_cast<unsigned>(minLength),
                static_cast<unsigned>(maxLength), census.genotypes.size(), dominant ? dominant->count : 0,
                dominant ? dominant->genome.size() : size_t{0}, now.births - last.births,
                now.exactBirths - last.exactBirths, now.deaths - last.deaths, now.failedSpawns - last.failedSpawns,
                now.genotypesBanked - control.startEvents.genotypesBanked);
  WriteRows(control, control.stats, row, world.counters.cycleCount);
  control.lastRowEvents = now;
}

void WriteAbundanceRows(RunControl& control, const engine::World& world, const genomes::GenotypeCensus& census) {
  std::vector<const genomes::LiveGenotype*> order;
  for (const genomes::LiveGenotype& genotype : census.genotypes) order.push_back(&genotype);
  // Most abundant first; the census lists equals by their lowest slot already.
  std::stable_sort(order.begin(), order.end(), [](const auto* a, const auto* b) { return a->count > b->count; });
  std::string rows;
  for (const genomes::LiveGenotype* genotype : order) {
    const genomes::BankLookup::Entry banked = control.bankLookup.Find(world.settings.geneBankName, *genotype);
    const std::string name = banked.name.empty() ? genomes::GenomeKey(*genotype) : banked.name;
    rows += std::to_string(world.counters.cycleCount) + "," + name + "," + std::to_string(genotype->genome.size()) +
            "," + std::to_string(genotype->count) + "," + banked.parent + "\n";
  }
  WriteRows(control, control.abundance, rows, world.counters.cycleCount);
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

// What keeps the pool from dividing, as far as the counters show it.
std::string FrozenCause(const engine::World& world, int liveSlots) {
  const int32_t memSpace = world.counters.memSpace;
  const int32_t threshold = world.settings.reaperThreshold;
  char text[160];
  if (memSpace > threshold) {
    std::snprintf(text, sizeof text, "memSpace %" PRId32 " is above reaperThreshold %" PRId32 " and no cell divides",
                  memSpace, threshold);
  } else if (liveSlots == engine::slotCount) {
    std::snprintf(text, sizeof text, "all %d slots are live and memSpace %" PRId32 " stays below reaperThreshold %" PRId32,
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
  if (control.frozen || control.frozenAfter <= 0) return;
  if (static_cast<uint32_t>(cycle) - static_cast<uint32_t>(control.lastBirthCycle) <
      static_cast<uint64_t>(control.frozenAfter)) {
    return;
  }
  int liveSlots = 0;
  for (int slot = 1; slot <= engine::slotCount; ++slot) liveSlots += world.cells[slot].alive != 0 ? 1 : 0;
  // An empty pool is extinct, not frozen; the cycle announces that itself.
  if (liveSlots == 0) return;
  control.frozen = FrozenPool{control.lastBirthCycle, cycle, FrozenCause(world, liveSlots)};
  const std::string line = FrozenLine(*control.frozen);
  if (control.frozenOnStandardError) {
    ClearProgressLine(control);
    std::fprintf(stderr, "poolsim: cycle %" PRId32 ": %s\n", cycle, line.c_str());
  }
  if (control.frozenNoticed) control.frozenNoticed(control.frozenContext, line);
  if (control.stopWhenFrozen) world.counters.stopRequested = true;
}

void CycleEnded(void* context, engine::World& world) {
  RunControl& control = *static_cast<RunControl*>(context);
  ++control.cyclesRun;
  if (control.trace.file) {
    WriteRows(control, control.trace, TraceLine(world, CurrentPoolCrc(control.poolCrc, world)) + "\n",
              world.counters.cycleCount);
  }
  if ((control.stats.file || control.abundance.file) && world.counters.cycleCount % control.statsEvery == 0) {
    const genomes::GenotypeCensus census = genomes::TakeGenotypeCensus(world);
    if (control.stats.file) WriteStatsRow(control, world, census);
    if (control.abundance.file) WriteAbundanceRows(control, world, census);
  }
  if (Clock::now() - control.lastFlush >= flushInterval) FlushRecords(control, world.counters.cycleCount);
  WatchForFrozenPool(control, world);
  if (control.progress && world.counters.cycleCount % 64 == 0) ShowProgress(control, world);
  if (control.cycleLimit && world.counters.cycleCount >= *control.cycleLimit) world.counters.stopRequested = true;
  if (InterruptSignal() != 0) world.counters.stopRequested = true;
}

}  // namespace

int64_t FullInstructionCount(const engine::World& world) {
  return static_cast<int64_t>(world.counters.instructionBillions) * 1000000000 + world.counters.instructionCount;
}

bool OpenRunOutputs(RunControl& control, const std::string& traceFile, const std::string& statsFile,
                    const std::string& abundanceFile, std::string& message) {
  control.trace = {traceFile, "trace"};
  control.stats = {statsFile, "statistics"};
  control.abundance = {abundanceFile, "abundance"};
  for (RecordFile* record : Records(control)) {
    if (record->name.empty()) continue;
    record->file = std::fopen(record->name.c_str(), "w");
    if (!record->file) {
      message = record->name + ": cannot create the " + record->what + " file: " + std::strerror(errno);
      // The run does not start: the records already made would be empty files left behind.
      for (RecordFile* made : Records(control)) {
        if (made->file == nullptr) continue;
        std::fclose(made->file);
        made->file = nullptr;
        RemoveFailedFile(made->name);
      }
      return false;
    }
  }
  return true;
}

void CloseRunOutputs(RunControl& control) {
  for (RecordFile* record : Records(control)) {
    if (record->file) CloseRecord(control, *record, 0, control.previousCycle);
  }
  // Blanks over the progress line, so that the summary starts on a clean line.
  ClearProgressLine(control);
}

void ReportOutputFailure(RunControl& control, const std::string& line, OutputFailure failure) {
  ClearProgressLine(control);
  std::fprintf(stderr, "poolsim: %s\n", line.c_str());
  control.failures.push_back(std::move(failure));
}

bool RemoveFailedFile(const std::string& path) {
  struct stat status {};
  return stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) && std::remove(path.c_str()) == 0;
}

void StartRunControl(RunControl& control, engine::World& world) {
  control.started = Clock::now();
  control.lastProgress = control.started;
  control.startInstructions = FullInstructionCount(world);
  control.startEvents = world.events;
  control.lastRowEvents = world.events;
  control.birthsSeen = world.events.births;
  control.lastBirthCycle = world.counters.cycleCount;
  control.previousCycle = world.counters.cycleCount;
  control.lastProgressInstructions = control.startInstructions;
  WriteRows(control, control.stats, statsHeader, world.counters.cycleCount);
  WriteRows(control, control.abundance, abundanceHeader, world.counters.cycleCount);
  FlushRecords(control, world.counters.cycleCount);
  if (control.trace.file) StartPoolCrc(control.poolCrc, world);
  world.hooks.runContext = &control;
  world.hooks.cycleEnded = CycleEnded;
}

std::string RunSummary(const RunControl& control, const engine::World& world) {
  const double seconds = Seconds(Clock::now() - control.started);
  const int64_t instructions = FullInstructionCount(world) - control.startInstructions;
  const int64_t cycles = control.cyclesRun;
  char line[320];
  std::snprintf(line, sizeof line,
                "%" PRId64 " cycles, %" PRId64 " instructions in %.2f s (%.1f million instructions/s), population %"
                PRId32 ", memSpace %" PRId32 ", births %" PRId64 ", deaths %" PRId64,
                cycles, instructions, seconds, seconds > 0 ? static_cast<double>(instructions) / seconds / 1e6 : 0.0,
                world.counters.population, world.counters.memSpace, world.events.births - control.startEvents.births,
                world.events.deaths - control.startEvents.deaths);
  std::string summary = line;
  if (control.frozen) {
    summary += "\nfound at cycle " + std::to_string(control.frozen->atCycle) + ": " + FrozenLine(*control.frozen);
  }
  return summary;
}

std::string RunSummaryJson(const RunControl& control, const engine::World& world, const RunOrigin& origin) {
  const double seconds = Seconds(Clock::now() - control.started);
  const int64_t instructions = FullInstructionCount(world) - control.startInstructions;
  const int64_t cycles = control.cyclesRun;
  const engine::EventCounts& now = world.events;
  const engine::EventCounts& start = control.startEvents;
  const genomes::GenotypeCensus census = genomes::TakeGenotypeCensus(world);
  char numbers[768];
  std::snprintf(numbers, sizeof numbers,
                "\"cycles\": %" PRId64 ", \"cycleCount\": %" PRId32 ", \"instructions\": %" PRId64
                ", \"seconds\": %.3f, \"instructionsPerSecond\": %.0f, \"population\": %" PRId32
                ", \"liveCells\": %" PRId32 ", \"genotypes\": %zu, \"memSpace\": %" PRId32 ", \"births\": %" PRId64
                ", \"exactBirths\": %" PRId64 ", \"deaths\": %" PRId64 ", \"failedSpawns\": %" PRId64
                ", \"banked\": %" PRId64,
                cycles, world.counters.cycleCount, instructions, seconds,
                seconds > 0 ? static_cast<double>(instructions) / seconds : 0.0, world.counters.population,
                census.liveCells, census.genotypes.size(), world.counters.memSpace, now.births - start.births,
                now.exactBirths - start.exactBirths, now.deaths - start.deaths, now.failedSpawns - start.failedSpawns,
                now.genotypesBanked - start.genotypesBanked);
  std::string json = "{";
  json += numbers;
  if (control.frozen) {
    json += ", \"frozen\": " + std::to_string(control.frozen->sinceCycle) +
            ", \"frozenNoticedAt\": " + std::to_string(control.frozen->atCycle) +
            ", \"frozenCause\": " + common::JsonString(control.frozen->cause);
  } else {
    json += ", \"frozen\": null, \"frozenNoticedAt\": null, \"frozenCause\": null";
  }
  json += ", \"seed\": " + std::to_string(origin.seed);
  json += ", \"load\": " + (origin.loadBase.empty() ? std::string("null") : common::JsonString(origin.loadBase));
  json += ", \"failedOutputs\": [";
  for (const OutputFailure& failure : control.failures) {
    json += &failure == &control.failures.front() ? "" : ", ";
    json += "{\"file\": " + common::JsonString(failure.file) + ", \"error\": " + common::JsonString(failure.error) +
            ", \"cycle\": " + std::to_string(failure.cycle) + "}";
  }
  json += "]";
  json += ", \"settings\": {";
  bool first = true;
  for (const auto& [name, value] : engine::SettingValues(world.settings)) {
    json += first ? "" : ", ";
    json += common::JsonString(name) + ": " + (name == "geneBankName" ? common::JsonString(value) : value);
    first = false;
  }
  return json + "}}";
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

std::string FrozenLine(const FrozenPool& frozen) {
  return "the pool is frozen: no cell has divided since cycle " + std::to_string(frozen.sinceCycle) + " (" +
         std::to_string(static_cast<int64_t>(frozen.atCycle) - frozen.sinceCycle) + " cycles); " + frozen.cause;
}

}  // namespace poolsim::app
