#include "app/run_records.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cinttypes>
#include <cstring>
#include <utility>

#include "common/io_error.h"
#include "common/json_writer.h"
#include "engine/setting_names.h"
#include "genomes/cell_genome.h"

namespace poolsim::app {
namespace {

using Clock = std::chrono::steady_clock;

constexpr char statsHeader[] =
    "cycle,population,memSpace,instructions,meanLength,minLength,maxLength,genotypes,dominantCount,"
    "dominantLength,births,exactBirths,deaths,failedSpawns,banked,populationMean,populationMin,populationMax,"
    "memSpaceMean,memSpaceMin,memSpaceMax\n";
constexpr char abundanceHeader[] = "cycle,genotype,length,count,parent,meanCount\n";

// Rows reach their files at least this often: a reader sees them while the run goes on, and a
// write that fails (a full disk) shows within this time, not at the run's end. A flush after every
// row would cost a system call a cycle with --trace, a third of a cycle's time.
constexpr std::chrono::milliseconds flushInterval{250};

double Seconds(Clock::duration duration) { return std::chrono::duration<double>(duration).count(); }

std::array<RecordFile*, 3> Files(RunRecords& records) { return {&records.trace, &records.stats, &records.abundance}; }

int StdioError() { return errno != 0 ? errno : EIO; }

void ClearProgressLine(const RunRecords& records) {
  if (records.progressLine) std::fprintf(stderr, "\r%*s\r", 78, "");
}

// Closes the record. error: the write that failed, or 0 for a record that was written in full; a
// failed record is removed and reported.
void CloseRecord(RunRecords& records, RecordFile& record, int error, int32_t cycle) {
  errno = 0;
  if (std::fclose(record.file) != 0 && error == 0) error = StdioError();
  record.file = nullptr;
  if (error == 0) return;
  std::string line = record.name + ": cannot write the " + record.what + " at cycle " + std::to_string(cycle) + ": " +
                     common::IoErrorText(error);
  if (RemoveFailedFile(record.name)) line += "; the file is removed";
  ReportOutputFailure(records, line, {record.name, common::IoErrorText(error), cycle});
}

// The first write that fails, here or when the buffer goes out, gives the record up.
void WriteRows(RunRecords& records, RecordFile& record, const std::string& rows, int32_t cycle) {
  if (record.file == nullptr) return;
  errno = 0;
  if (std::fwrite(rows.data(), 1, rows.size(), record.file) != rows.size() || std::ferror(record.file)) {
    CloseRecord(records, record, StdioError(), cycle);
  }
}

void FlushRecords(RunRecords& records, int32_t cycle) {
  for (RecordFile* record : Files(records)) {
    errno = 0;
    if (record->file && std::fflush(record->file) != 0) CloseRecord(records, *record, StdioError(), cycle);
  }
  records.lastFlush = Clock::now();
}

// FNV-1a over the canonical words, a word at a step: the table only needs the same genome to give
// the same hash, and distinct ones rarely to meet in a bucket.
constexpr uint64_t tallyHashPrime = 1099511628211u;
uint64_t TallyHashStart(uint32_t length) { return (14695981039346656037u ^ length) * tallyHashPrime; }
uint64_t TallyHashStep(uint64_t hash, uint16_t word) { return (hash ^ word) * tallyHashPrime; }

// FNV's low bits are its least mixed: the high ones are folded in.
size_t FirstBucket(uint64_t hash, size_t buckets) { return static_cast<size_t>((hash ^ (hash >> 29)) & (buckets - 1)); }

void ClearInterval(StatsInterval& interval) {
  interval.cycles = 0;
  interval.population = interval.memSpace = {};
  interval.genotypes.Clear();
}

void AddToRange(StatsInterval::Range& range, int32_t value, bool first) {
  range.sum += value;
  range.least = first ? value : std::min(range.least, value);
  range.most = first ? value : std::max(range.most, value);
}

void AddToInterval(RunRecords& records, const engine::World& world) {
  StatsInterval& interval = records.interval;
  const bool first = interval.cycles++ == 0;
  AddToRange(interval.population, world.counters.population, first);
  AddToRange(interval.memSpace, world.counters.memSpace, first);
  if (records.abundance.file) interval.genotypes.AddCycle(world);
}

double IntervalMean(int64_t sum, int64_t cycles) {
  return cycles > 0 ? static_cast<double>(sum) / static_cast<double>(cycles) : 0.0;
}

void WriteStatsRow(RunRecords& records, const engine::World& world, const genomes::GenotypeCensus& census) {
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
  const engine::EventCounts& last = records.lastRowEvents;
  const StatsInterval& interval = records.interval;
  char row[480];
  std::snprintf(row, sizeof row,
                "%" PRId32 ",%" PRId32 ",%" PRId32 ",%" PRId64 ",%.2f,%u,%u,%zu,%" PRId32 ",%zu,%" PRId64 ",%" PRId64
                ",%" PRId64 ",%" PRId64 ",%" PRId64 ",%.2f,%" PRId32 ",%" PRId32 ",%.2f,%" PRId32 ",%" PRId32 "\n",
                world.counters.cycleCount, world.counters.population, world.counters.memSpace,
                FullInstructionCount(world), mean, static_cast<unsigned>(minLength), static_cast<unsigned>(maxLength),
                census.genotypes.size(), dominant ? dominant->count : 0, dominant ? dominant->genome.size() : size_t{0},
                now.births - last.births, now.exactBirths - last.exactBirths, now.deaths - last.deaths,
                now.failedSpawns - last.failedSpawns, now.genotypesBanked - records.startEvents.genotypesBanked,
                IntervalMean(interval.population.sum, interval.cycles), interval.population.least,
                interval.population.most, IntervalMean(interval.memSpace.sum, interval.cycles), interval.memSpace.least,
                interval.memSpace.most);
  WriteRows(records, records.stats, row, world.counters.cycleCount);
  records.lastRowEvents = now;
}

void WriteAbundanceRows(RunRecords& records, const engine::World& world, const genomes::GenotypeCensus& census) {
  std::string rows;
  for (const genomes::LiveGenotype* genotype : genomes::MostAbundantFirst(census)) {
    const genomes::BankLookup::Entry banked = records.bankLookup.Find(world.settings.geneBankName, *genotype);
    const std::string name = genomes::CensusName(banked, *genotype);
    char meanCount[32];
    std::snprintf(meanCount, sizeof meanCount, "%.2f",
                  IntervalMean(records.interval.genotypes.CellCycles(genotype->genome), records.interval.cycles));
    rows += std::to_string(world.counters.cycleCount) + "," + name + "," + std::to_string(genotype->genome.size()) +
            "," + std::to_string(genotype->count) + "," + banked.parent + "," + meanCount + "\n";
  }
  WriteRows(records, records.abundance, rows, world.counters.cycleCount);
}

}  // namespace

void GenotypeTally::AddCycle(const engine::World& world) {
  if (buckets_.empty()) buckets_.assign(1024, -1);
  for (int slot = 1; slot <= engine::slotCount; ++slot) {
    const engine::Cell& cell = world.cells[slot];
    if (cell.alive == 0) continue;
    const uint32_t length = cell.length;
    SlotMemo& memo = slots_[static_cast<size_t>(slot)];
    if (memo.entry >= 0 && memo.poolWords.size() == length && cell.start + length <= engine::poolSize) {
      const int16_t* words = world.pool.data() + cell.start;
      if (std::equal(words, words + length, memo.poolWords.data())) {
        ++entries_[static_cast<size_t>(memo.entry)].cellCycles;
        continue;
      }
    }
    genome_.resize(length);
    uint64_t hash = TallyHashStart(length);
    for (uint32_t i = 0; i < length; ++i) {
      genome_[i] = genomes::CanonicalWord(genomes::GenomeWord(world, cell, i));
      hash = TallyHashStep(hash, genome_[i]);
    }
    const int32_t bucket = Find(hash, genome_.data(), length);
    int32_t& entry = buckets_[static_cast<size_t>(bucket)];
    if (entry < 0) {
      entry = static_cast<int32_t>(entries_.size());
      entries_.push_back({hash, static_cast<uint32_t>(words_.size()), length, 0});
      words_.insert(words_.end(), genome_.begin(), genome_.end());
    }
    ++entries_[static_cast<size_t>(entry)].cellCycles;
    memo.entry = entry;
    memo.poolWords.resize(length);
    for (uint32_t i = 0; i < length; ++i) memo.poolWords[i] = static_cast<int16_t>(genomes::GenomeWord(world, cell, i));
    if (entries_.size() * 2 > buckets_.size()) Grow();
  }
}

int64_t GenotypeTally::CellCycles(const std::vector<uint16_t>& genome) const {
  if (buckets_.empty()) return 0;
  const auto length = static_cast<uint32_t>(genome.size());
  uint64_t hash = TallyHashStart(length);
  for (const uint16_t word : genome) hash = TallyHashStep(hash, word);
  const int32_t entry = buckets_[static_cast<size_t>(Find(hash, genome.data(), length))];
  return entry < 0 ? 0 : entries_[static_cast<size_t>(entry)].cellCycles;
}

void GenotypeTally::Clear() {
  entries_.clear();
  words_.clear();
  for (SlotMemo& memo : slots_) memo.entry = -1;
  std::fill(buckets_.begin(), buckets_.end(), -1);
}

int32_t GenotypeTally::Find(uint64_t hash, const uint16_t* genome, uint32_t length) const {
  const size_t mask = buckets_.size() - 1;
  for (size_t bucket = FirstBucket(hash, buckets_.size());; bucket = (bucket + 1) & mask) {
    const int32_t index = buckets_[bucket];
    if (index < 0) return static_cast<int32_t>(bucket);
    const Entry& entry = entries_[static_cast<size_t>(index)];
    if (entry.hash == hash && entry.length == length &&
        std::equal(genome, genome + length, words_.data() + entry.wordsAt)) {
      return static_cast<int32_t>(bucket);
    }
  }
}

void GenotypeTally::Grow() {
  buckets_.assign(buckets_.size() * 2, -1);
  for (size_t index = 0; index < entries_.size(); ++index) {
    size_t bucket = FirstBucket(entries_[index].hash, buckets_.size());
    while (buckets_[bucket] >= 0) bucket = (bucket + 1) & (buckets_.size() - 1);
    buckets_[bucket] = static_cast<int32_t>(index);
  }
}

int64_t FullInstructionCount(const engine::World& world) {
  return static_cast<int64_t>(world.counters.instructionBillions) * 1000000000 + world.counters.instructionCount;
}

bool OpenRunOutputs(RunRecords& records, const std::string& traceFile, const std::string& statsFile,
                    const std::string& abundanceFile, std::string& message) {
  records.trace = {traceFile, "trace"};
  records.stats = {statsFile, "statistics"};
  records.abundance = {abundanceFile, "abundance"};
  for (RecordFile* record : Files(records)) {
    if (record->name.empty()) continue;
    record->file = std::fopen(record->name.c_str(), "w");
    if (!record->file) {
      message = record->name + ": cannot create the " + record->what + " file: " + std::strerror(errno);
      // The run does not start: the records already made would be empty files left behind.
      for (RecordFile* made : Files(records)) {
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

void CloseRunOutputs(RunRecords& records) {
  for (RecordFile* record : Files(records)) {
    if (record->file) CloseRecord(records, *record, 0, records.lastCycle);
  }
  // Blanks over the progress line, so that the summary starts on a clean line.
  ClearProgressLine(records);
}

void StartRunRecords(RunRecords& records, engine::World& world) {
  records.started = Clock::now();
  records.startInstructions = FullInstructionCount(world);
  records.startEvents = world.events;
  records.lastRowEvents = world.events;
  records.lastCycle = world.counters.cycleCount;
  ClearInterval(records.interval);
  WriteRows(records, records.stats, statsHeader, world.counters.cycleCount);
  WriteRows(records, records.abundance, abundanceHeader, world.counters.cycleCount);
  FlushRecords(records, world.counters.cycleCount);
  if (records.trace.file) StartPoolCrc(records.poolCrc, world);
}

void WriteCycleRecords(RunRecords& records, engine::World& world) {
  const int32_t cycle = world.counters.cycleCount;
  // A load during the run (the L key) brings another pool: its interval starts there.
  if (cycle != engine::Wrapping32(records.lastCycle, 1)) ClearInterval(records.interval);
  ++records.cyclesRun;
  records.lastCycle = cycle;
  if (records.trace.file) {
    WriteRows(records, records.trace, TraceLine(world, CurrentPoolCrc(records.poolCrc, world)) + "\n", cycle);
  }
  if (records.stats.file || records.abundance.file) {
    AddToInterval(records, world);
    if (cycle % records.statsEvery == 0) {
      const genomes::GenotypeCensus census = genomes::TakeGenotypeCensus(world);
      if (records.stats.file) WriteStatsRow(records, world, census);
      if (records.abundance.file) WriteAbundanceRows(records, world, census);
      ClearInterval(records.interval);
    }
  }
  if (Clock::now() - records.lastFlush >= flushInterval) FlushRecords(records, cycle);
}

void SayOnStandardError(const RunRecords& records, const std::string& line) {
  ClearProgressLine(records);
  std::fprintf(stderr, "poolsim: %s\n", line.c_str());
}

void ReportOutputFailure(RunRecords& records, const std::string& line, OutputFailure failure) {
  SayOnStandardError(records, line);
  records.failures.push_back(std::move(failure));
}

bool RemoveFailedFile(const std::string& path) {
  struct stat status {};
  return stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) && std::remove(path.c_str()) == 0;
}

std::string RunSummary(const RunRecords& records, const engine::World& world) {
  const double seconds = Seconds(Clock::now() - records.started);
  const int64_t instructions = FullInstructionCount(world) - records.startInstructions;
  char line[320];
  std::snprintf(
      line, sizeof line,
      "%" PRId64 " cycles, %" PRId64 " instructions in %.2f s (%.1f million instructions/s), population %" PRId32
      ", memSpace %" PRId32 ", births %" PRId64 ", deaths %" PRId64,
      records.cyclesRun, instructions, seconds, seconds > 0 ? static_cast<double>(instructions) / seconds / 1e6 : 0.0,
      world.counters.population, world.counters.memSpace, world.events.births - records.startEvents.births,
      world.events.deaths - records.startEvents.deaths);
  std::string summary = line;
  if (records.frozen) {
    summary += "\nfound at cycle " + std::to_string(records.frozen->atCycle) + ": " + FrozenLine(*records.frozen);
  }
  return summary;
}

std::string RunSummaryJson(const RunRecords& records, const engine::World& world, const RunOrigin& origin) {
  const double seconds = Seconds(Clock::now() - records.started);
  const int64_t instructions = FullInstructionCount(world) - records.startInstructions;
  const engine::EventCounts& now = world.events;
  const engine::EventCounts& start = records.startEvents;
  const genomes::GenotypeCensus census = genomes::TakeGenotypeCensus(world);
  common::JsonWriter json;
  json.BeginObject();
  json.Name("cycles").Integer(records.cyclesRun);
  json.Name("cycleCount").Integer(world.counters.cycleCount);
  json.Name("instructions").Integer(instructions);
  json.Name("seconds").Fixed(seconds, 3);
  json.Name("instructionsPerSecond").Fixed(seconds > 0 ? static_cast<double>(instructions) / seconds : 0.0, 0);
  json.Name("population").Integer(world.counters.population);
  json.Name("liveCells").Integer(census.liveCells);
  json.Name("genotypes").Integer(static_cast<int64_t>(census.genotypes.size()));
  json.Name("memSpace").Integer(world.counters.memSpace);
  json.Name("births").Integer(now.births - start.births);
  json.Name("exactBirths").Integer(now.exactBirths - start.exactBirths);
  json.Name("deaths").Integer(now.deaths - start.deaths);
  json.Name("failedSpawns").Integer(now.failedSpawns - start.failedSpawns);
  json.Name("banked").Integer(now.genotypesBanked - start.genotypesBanked);
  if (records.frozen) {
    json.Name("frozen").Integer(records.frozen->sinceCycle);
    json.Name("frozenNoticedAt").Integer(records.frozen->atCycle);
    json.Name("frozenCause").String(records.frozen->cause);
  } else {
    json.Name("frozen").Null().Name("frozenNoticedAt").Null().Name("frozenCause").Null();
  }
  json.Name("seed").Integer(origin.seed);
  json.Name("reseed");
  if (origin.reseed) {
    json.Integer(*origin.reseed);
  } else {
    json.Null();
  }
  json.Name("load");
  if (origin.loadBase.empty()) {
    json.Null();
  } else {
    json.String(origin.loadBase);
  }
  if (!origin.injections.empty()) {
    json.Name("injections").BeginArray();
    for (const InjectionOutcome& injection : origin.injections) {
      json.BeginObject().Name("genome").String(injection.argument).Name("name").String(injection.name);
      json.Name("length").Integer(injection.length).Name("slot").Integer(injection.slot).Name("address");
      if (injection.address >= 0) {
        json.Integer(injection.address);
      } else {
        json.Null();
      }
      json.EndObject();
    }
    json.EndArray();
  }
  json.Name("failedOutputs").BeginArray();
  for (const OutputFailure& failure : records.failures) {
    json.BeginObject().Name("file").String(failure.file).Name("error").String(failure.error);
    json.Name("cycle").Integer(failure.cycle).EndObject();
  }
  json.EndArray();
  json.Name("settings").BeginObject();
  for (const engine::SettingEntry& setting : engine::SettingTable()) {
    json.Name(setting.name).Integer(setting.read(world.settings));
  }
  json.Name("geneBankName").String(world.settings.geneBankName);
  json.EndObject();
  return json.EndObject().Text();
}

std::string TraceLine(const engine::World& world, uint32_t poolCrc) {
  char line[160];
  std::snprintf(line, sizeof line,
                "%" PRId32 " %" PRId32 " %" PRId32 " %d %" PRId32 " %" PRId32 " %" PRIu32 " %08" PRIx32,
                world.counters.cycleCount, world.counters.population, world.counters.memSpace,
                static_cast<int>(world.counters.highestSlot), world.counters.instructionBillions,
                world.counters.instructionCount, world.randomState, poolCrc);
  return line;
}

std::string FrozenLine(const FrozenPool& frozen) {
  return "the pool is frozen: no cell has divided since cycle " + std::to_string(frozen.sinceCycle) + " (" +
         std::to_string(static_cast<int64_t>(frozen.atCycle) - frozen.sinceCycle) + " cycles); " + frozen.cause;
}

}  // namespace poolsim::app
