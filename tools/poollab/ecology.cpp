#include "tools/poollab/ecology.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

#include "common/text_formats.h"
#include "engine/setting_names.h"
#include "genomes/genotype_census.h"
#include "genomes/mnemonics.h"
#include "tools/poollab/breeding.h"
#include "tools/poollab/csv_record.h"

namespace poolsim::poollab {
namespace {

namespace fs = std::filesystem;

const char* const cacheHeader = "genotype,genome,host,hostGenome,cycles,verdict,copies";

// The record's rows grouped by cycle, in its order.
std::optional<LabFailure> ReadAbundance(const std::string& file, std::vector<EcologyInterval>& intervals) {
  const AbundanceRecord record = ReadAbundanceRecord(file);
  if (record.failure) return record.failure;
  for (const AbundanceRow& row : record.rows) {
    if (!intervals.empty() && row.cycle < intervals.back().cycle) {
      return LabFailure{file + ": cycle " + std::to_string(row.cycle) + " after cycle " +
                        std::to_string(intervals.back().cycle)};
    }
    if (intervals.empty() || intervals.back().cycle != row.cycle) intervals.push_back({row.cycle, 0, {}, {}, {}});
    EcologyInterval& interval = intervals.back();
    interval.genotypes.push_back({row.genotype, row.length, row.count, "untested", "", 0});
    interval.liveCells += row.count;
  }
  if (intervals.empty()) return LabFailure{file + ": the record has no rows"};
  return {};
}

// The summary's geneBankName when the run has a summary that names one; poolsim's default else.
std::string BankName(const std::string& directory) {
  std::ifstream in(fs::path(directory) / "summary.json", std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  const std::string summary = text.str();
  // The summary writes `"geneBankName": "NAME"`; the blanks around the colon are read past.
  size_t at = summary.find("\"geneBankName\"");
  if (at == std::string::npos) return "BANK";
  at = summary.find_first_not_of(" :", at + std::string("\"geneBankName\"").size());
  if (at == std::string::npos || summary[at] != '"') return "BANK";
  const size_t to = summary.find('"', at + 1);
  const std::string name = to == std::string::npos ? "" : summary.substr(at + 1, to - at - 1);
  return engine::BankNameError(name).empty() ? name : "BANK";
}

std::string KeyOf(const std::vector<uint16_t>& words) {
  genomes::LiveGenotype genotype;
  for (const uint16_t word : words) genotype.genome.push_back(genomes::CanonicalWord(word));
  return genomes::GenomeKey(genotype);
}

std::string Right(const std::string& text, size_t width) {
  return text.size() >= width ? text : std::string(width - text.size(), ' ') + text;
}

std::string NameOrNull(const EcologyInterval& interval, const std::optional<size_t>& index) {
  return index ? common::JsonString(interval.genotypes[*index].genotype) : "null";
}

std::string NameOrEmpty(const EcologyInterval& interval, const std::optional<size_t>& index) {
  return index ? interval.genotypes[*index].genotype : "";
}

// The most abundant genotype of a verdict, the first of the record's order among equals.
std::optional<size_t> MostAbundant(const EcologyInterval& interval, const std::string& verdict,
                                   const std::string& setup) {
  std::optional<size_t> best;
  for (size_t i = 0; i < interval.genotypes.size(); ++i) {
    const IntervalGenotype& g = interval.genotypes[i];
    if (g.verdict == verdict && g.setup == setup && (!best || g.count > interval.genotypes[*best].count)) best = i;
  }
  return best;
}

}  // namespace

int32_t EcologyInterval::Cells(const std::string& verdict) const {
  int32_t cells = 0;
  for (const IntervalGenotype& g : genotypes) {
    if (g.verdict == verdict) cells += g.count;
  }
  return cells;
}

// FNV-1a over the three files of a save: enough to tell one save from another under one name.
std::string SaveChecksum(const std::string& base) {
  uint64_t hash = 14695981039346656037ull;
  for (const char* extension : {".sv1", ".sv2", ".sv3"}) {
    std::ifstream in(base + extension, std::ios::binary);
    for (char c; in.get(c);) hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
  }
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
  return text;
}

EcologyRun ReadEcologyRun(const std::string& directory, const std::string& abundanceFile, const std::string& cacheFile,
                          int32_t every, const std::vector<std::string>& saves) {
  EcologyRun run;
  run.directory = directory;
  const auto fail = [&run](LabFailure failure) {
    run.failure = std::move(failure);
    run.intervals.clear();
    run.knownGenomes.clear();
    return run;
  };
  std::error_code error;
  if (!fs::is_directory(directory, error)) return fail({directory + ": is not a run directory"});
  run.abundanceFile = abundanceFile.empty() ? (fs::path(directory) / "abundance.csv").string() : abundanceFile;
  run.cacheFile = cacheFile.empty() ? (fs::path(directory) / "ecology-cache.csv").string() : cacheFile;
  run.bankDirectory = (fs::path(directory) / BankName(directory)).string();

  std::vector<EcologyInterval> all;
  if (auto failure = ReadAbundance(run.abundanceFile, all)) return fail(*failure);
  for (size_t i = 0; i < all.size(); i += static_cast<size_t>(every)) run.intervals.push_back(std::move(all[i]));

  std::map<std::string, Genome> byName;
  if (fs::is_directory(run.bankDirectory, error)) {
    BankRead bank = ReadBank(run.bankDirectory);
    if (bank.failure) return fail(*bank.failure);
    for (BankedGenotype& banked : bank.genotypes) {
      Genome genome;
      genome.argument = banked.path;
      genome.kind = SourceKind::genotypeFile;
      genome.name = banked.name;
      genome.header = banked.header;
      genome.words = std::move(banked.words);
      byName[banked.name] = std::move(genome);
    }
  }
  // An ancestor goes by its key until its first exact offspring is banked.
  for (const char* file : {"Cell.1", "Cell.2"}) {
    const fs::path path = fs::path(directory) / file;
    if (!fs::exists(path, error)) continue;
    GenomeRead read = ReadGenome(path.string());
    if (!read.genome) return fail(read.failure);
    const std::string key = KeyOf(read.genome->words);
    byName.emplace(key, std::move(*read.genome));
  }
  run.saves = saves;
  if (run.saves.empty() && fs::exists(fs::path(directory) / "run.sv1", error)) {
    run.saves.push_back((fs::path(directory) / "run").string());
  }
  std::map<std::string, EcologyRun::SavedCell> savedByKey;  // by genome key
  for (const std::string& base : run.saves) {
    SavedRun saved = ReadSavedRun(base);
    if (!saved.world) return fail(saved.failure);
    const std::string checksum = SaveChecksum(base);
    for (const genomes::LiveGenotype& live : genomes::TakeGenotypeCensus(*saved.world).genotypes) {
      if (live.genome.empty()) continue;
      savedByKey.emplace(genomes::GenomeKey(live),
                         EcologyRun::SavedCell{SavedCellGenome(*saved.world, base, live.firstSlot), checksum});
    }
  }
  std::set<std::string> untested;
  for (const EcologyInterval& interval : run.intervals) {
    for (const IntervalGenotype& g : interval.genotypes) {
      if (run.knownGenomes.count(g.genotype) || untested.count(g.genotype)) continue;
      const auto found = byName.find(g.genotype);
      // A genotype the bank does not hold goes by its genome key, which names its saved cells too.
      const auto saved = savedByKey.find(found == byName.end() ? g.genotype : KeyOf(found->second.words));
      if (saved != savedByKey.end()) run.savedCells.emplace(g.genotype, saved->second);
      if (found != byName.end()) {
        run.knownGenomes.emplace(g.genotype, found->second);
      } else if (saved != savedByKey.end()) {
        run.knownGenomes.emplace(g.genotype, saved->second.genome);
      } else {
        untested.insert(g.genotype);
        run.untestedGenotypes.push_back(g.genotype);
      }
    }
  }
  return run;
}

std::optional<LabFailure> VerdictCache::Load(const std::string& file) {
  std::error_code error;
  if (!fs::exists(file, error)) return {};
  std::ifstream in;
  if (auto failure = OpenForReading(file, in)) return failure;
  const std::string advice = " (remove it to test afresh)";
  std::string line;
  std::getline(in, line);
  if (SplitCsvLine(line) != SplitCsvLine(cacheHeader)) {
    return LabFailure{file + ": not a verdict cache: its first line is not " + cacheHeader + advice};
  }
  std::map<std::string, Entry> entries;
  for (int64_t lineNumber = 2; std::getline(in, line); ++lineNumber) {
    if (line.empty() || line == "\r") continue;
    const std::vector<std::string> fields = SplitCsvLine(line);
    const std::set<std::string> verdicts = {"replicator", "parasite", "sterile"};
    const auto copies = fields.size() == 7 ? WholeNumber(fields[6], 0, INT64_MAX) : std::nullopt;
    if (!copies || !verdicts.count(fields[5]) || !WholeNumber(fields[4], 1, INT32_MAX)) {
      return LabFailure{file + ": line " + std::to_string(lineNumber) + ": not a verdict" + advice};
    }
    entries[fields[0] + "," + fields[1] + "," + fields[2] + "," + fields[3] + "," + fields[4]] = {fields[5], *copies};
  }
  if (in.bad()) return LabFailure{file + ": cannot be read"};
  entries_ = std::move(entries);
  return {};
}

std::optional<LabFailure> VerdictCache::Save(const std::string& file) const {
  // Written beside and renamed over, so that a run cut short leaves the old cache whole.
  const std::string temporary = file + ".new";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << cacheHeader << "\n";
    for (const auto& [key, entry] : entries_) out << key << "," << entry.verdict << "," << entry.copies << "\n";
    if (!out.flush()) {
      std::error_code ignored;
      fs::remove(temporary, ignored);
      return LabFailure{temporary + ": cannot be written"};
    }
  }
  std::error_code error;
  fs::rename(temporary, file, error);
  if (error) return LabFailure{file + ": cannot be written: " + error.message()};
  return {};
}

const VerdictCache::Entry* VerdictCache::Find(const std::string& key) const {
  const auto found = entries_.find(key);
  return found == entries_.end() ? nullptr : &found->second;
}

std::string EcologyTester::Key(const std::string& genotype, const std::string& host) const {
  std::string hostKey;
  if (host == asSaved) {
    const EcologyRun::SavedCell& saved = run_.savedCells.at(genotype);
    // No path: a field of the cache holds no comma.
    hostKey = "slot " + std::to_string(saved.genome.slot) + " of " + saved.saveChecksum;
  } else if (!host.empty()) {
    hostKey = KeyOf(run_.knownGenomes.at(host).words);
  }
  return genotype + "," + KeyOf(run_.knownGenomes.at(genotype).words) + "," + host + "," + hostKey + "," +
         std::to_string(cycles_);
}

void EcologyTester::TestPairs(const std::vector<std::pair<std::string, std::string>>& pairs, const Progress& progress) {
  std::vector<std::pair<std::string, std::string>> missing;
  std::set<std::string> seen;
  for (const auto& [genotype, host] : pairs) {
    const std::string key = Key(genotype, host);
    if (!seen.insert(key).second) continue;
    if (cache_.Find(key) != nullptr) {
      ++fromCache_;
    } else {
      missing.emplace_back(genotype, host);
    }
  }
  std::atomic<size_t> next{0};
  std::mutex mutex;  // the cache, the counts, the progress line and the cache file
  int32_t done = 0;
  auto lastSave = std::chrono::steady_clock::now();
  const auto work = [&] {
    for (size_t i = next++; i < missing.size(); i = next++) {
      const auto& [genotype, host] = missing[i];
      const bool saved = host == asSaved;
      const Genome* hostGenome = host.empty() || saved ? nullptr : &run_.knownGenomes.at(host);
      TestSetup setup;
      setup.asSaved = saved;
      const Genome& genome = saved ? run_.savedCells.at(genotype).genome : run_.knownGenomes.at(genotype);
      const BreedingVerdict verdict = TestGenome(genome, hostGenome, cycles_, setup);
      const int64_t copies = hostGenome != nullptr ? verdict.withHost->exactCopies : verdict.alone.exactCopies;
      const std::lock_guard lock(mutex);
      cache_.Put(Key(genotype, host), {verdict.verdict, copies});
      ++tested_;
      if (progress) {
        progress(++done, static_cast<int32_t>(missing.size()),
                 genotype + (host.empty() ? " alone"
                             : saved      ? " as saved in " + run_.savedCells.at(genotype).genome.argument
                                          : " beside " + host));
      }
      // Saved every second at least, so that an interrupted call keeps nearly all it found; not
      // after every test, which rewrites a file of thousands of lines thousands of times.
      const auto now = std::chrono::steady_clock::now();
      if (now - lastSave >= std::chrono::seconds(1)) {
        if (!saveFailure_) saveFailure_ = cache_.Save(run_.cacheFile);
        lastSave = now;
      }
    }
  };
  const auto threads = static_cast<size_t>(
      std::clamp<size_t>(static_cast<size_t>(std::max(jobs_, 1)), 1, std::max<size_t>(missing.size(), 1)));
  std::vector<std::jthread> workers;
  for (size_t t = 1; t < threads; ++t) workers.emplace_back(work);
  work();
  // Joined before the answers are read. The file lists the cache in key order, so it is the same
  // whatever order the threads finished in.
  workers.clear();
  if (!missing.empty() && !saveFailure_) saveFailure_ = cache_.Save(run_.cacheFile);
}

const VerdictCache::Entry& EcologyTester::Answer(const std::string& genotype, const std::string& host) const {
  return *cache_.Find(Key(genotype, host));
}

void EcologyTester::Classify(std::vector<EcologyInterval>& intervals, const Progress& progress) {
  std::vector<std::pair<std::string, std::string>> alone;
  for (const EcologyInterval& interval : intervals) {
    for (const IntervalGenotype& g : interval.genotypes) {
      if (run_.knownGenomes.count(g.genotype)) alone.emplace_back(g.genotype, "");
    }
  }
  TestPairs(alone, progress);
  // What does not breed true from fresh registers may from those it was saved with.
  std::vector<std::pair<std::string, std::string>> saved;
  for (const auto& [genotype, unused] : alone) {
    if (run_.savedCells.count(genotype) && Answer(genotype, "").verdict != "replicator")
      saved.emplace_back(genotype, asSaved);
  }
  TestPairs(saved, progress);
  std::vector<std::pair<std::string, std::string>> besideHost;
  for (EcologyInterval& interval : intervals) {
    for (IntervalGenotype& g : interval.genotypes) {
      if (!run_.knownGenomes.count(g.genotype)) continue;
      const VerdictCache::Entry* entry = &Answer(g.genotype, "");
      g.setup = "alone";
      if (entry->verdict != "replicator" && run_.savedCells.count(g.genotype) &&
          Answer(g.genotype, asSaved).verdict == "replicator") {
        entry = &Answer(g.genotype, asSaved);
        g.setup = "as saved";
      }
      g.verdict = entry->verdict;
      g.copies = entry->copies;
    }
    interval.host = MostAbundant(interval, "replicator", "alone");
    if (!interval.host) continue;
    for (const IntervalGenotype& g : interval.genotypes) {
      if (g.verdict == "sterile") besideHost.emplace_back(g.genotype, interval.genotypes[*interval.host].genotype);
    }
  }
  TestPairs(besideHost, progress);
  for (EcologyInterval& interval : intervals) {
    if (!interval.host) continue;
    for (IntervalGenotype& g : interval.genotypes) {
      if (g.verdict != "sterile") continue;
      const VerdictCache::Entry& entry = Answer(g.genotype, interval.genotypes[*interval.host].genotype);
      if (entry.verdict == "parasite") g.setup = "beside the host";
      g.verdict = entry.verdict;
      g.copies = entry.copies;
    }
    interval.parasite = MostAbundant(interval, "parasite", "beside the host");
  }
}

TimeShiftMatrix EcologyTester::TimeShift(const std::vector<EcologyInterval>& intervals, const Progress& progress) {
  std::vector<std::pair<std::string, std::string>> pairs;
  for (const EcologyInterval& row : intervals) {
    for (const EcologyInterval& column : intervals) {
      if (row.parasite && column.host)
        pairs.emplace_back(NameOrEmpty(row, row.parasite), NameOrEmpty(column, column.host));
    }
  }
  TestPairs(pairs, progress);
  TimeShiftMatrix matrix(intervals.size(), std::vector<std::optional<VerdictCache::Entry>>(intervals.size()));
  for (size_t i = 0; i < intervals.size(); ++i) {
    for (size_t j = 0; j < intervals.size(); ++j) {
      if (intervals[i].parasite && intervals[j].host) {
        matrix[i][j] =
            Answer(NameOrEmpty(intervals[i], intervals[i].parasite), NameOrEmpty(intervals[j], intervals[j].host));
      }
    }
  }
  return matrix;
}

void WriteEcologyText(const EcologyRun& run, const std::vector<EcologyInterval>& intervals, std::ostream& out) {
  out << "ecology of " << run.directory << " from " << run.abundanceFile << ", genomes from " << run.bankDirectory
      << " and the ancestors\n";
  out << "     cycle  live replicators parasites sterile untested host\n";
  for (const EcologyInterval& interval : intervals) {
    const std::string host = interval.host ? interval.genotypes[*interval.host].genotype + " (" +
                                                 std::to_string(interval.genotypes[*interval.host].count) + ")"
                                           : "-";
    out << Right(std::to_string(interval.cycle), 10) << " " << Right(std::to_string(interval.liveCells), 5) << " "
        << Right(std::to_string(interval.Cells("replicator")), 11) << " "
        << Right(std::to_string(interval.Cells("parasite")), 9) << " "
        << Right(std::to_string(interval.Cells("sterile")), 7) << " "
        << Right(std::to_string(interval.Cells("untested")), 8) << " " << host << "\n";
  }
}

void WriteEcologyCsv(const std::vector<EcologyInterval>& intervals, std::ostream& out) {
  out << "cycle,live_cells,replicators,parasites,sterile,untested,host,host_cells,parasite,parasite_cells\n";
  for (const EcologyInterval& interval : intervals) {
    out << interval.cycle << "," << interval.liveCells << "," << interval.Cells("replicator") << ","
        << interval.Cells("parasite") << "," << interval.Cells("sterile") << "," << interval.Cells("untested") << ","
        << common::CsvField(NameOrEmpty(interval, interval.host)) << ","
        << (interval.host ? std::to_string(interval.genotypes[*interval.host].count) : "") << ","
        << common::CsvField(NameOrEmpty(interval, interval.parasite)) << ","
        << (interval.parasite ? std::to_string(interval.genotypes[*interval.parasite].count) : "") << "\n";
  }
}

void WriteEcologyJson(const EcologyRun& run, int32_t cycles, const std::vector<EcologyInterval>& intervals,
                      std::ostream& out) {
  out << "{\"run\":" << common::JsonString(run.directory) << ",\"abundance\":" << common::JsonString(run.abundanceFile)
      << ",\"bank\":" << common::JsonString(run.bankDirectory) << ",\"cycles\":" << cycles << ",\"intervals\":[";
  for (size_t i = 0; i < intervals.size(); ++i) {
    const EcologyInterval& interval = intervals[i];
    out << (i > 0 ? "," : "") << "{\"cycle\":" << interval.cycle << ",\"liveCells\":" << interval.liveCells
        << ",\"replicators\":" << interval.Cells("replicator") << ",\"parasites\":" << interval.Cells("parasite")
        << ",\"sterile\":" << interval.Cells("sterile") << ",\"untested\":" << interval.Cells("untested")
        << ",\"host\":" << NameOrNull(interval, interval.host)
        << ",\"parasite\":" << NameOrNull(interval, interval.parasite) << ",\"genotypes\":[";
    for (size_t k = 0; k < interval.genotypes.size(); ++k) {
      const IntervalGenotype& g = interval.genotypes[k];
      out << (k > 0 ? "," : "") << "{\"genotype\":" << common::JsonString(g.genotype) << ",\"length\":" << g.length
          << ",\"count\":" << g.count << ",\"verdict\":" << common::JsonString(g.verdict)
          << ",\"setup\":" << (g.setup.empty() ? "null" : common::JsonString(g.setup))
          << ",\"copies\":" << (g.verdict == "untested" ? "null" : std::to_string(g.copies)) << "}";
    }
    out << "]}";
  }
  out << "]}\n";
}

void WriteTimeShiftText(const std::vector<EcologyInterval>& intervals, const TimeShiftMatrix& matrix,
                        std::ostream& out) {
  out << "parasites (rows, the most abundant of each interval) against the dominant hosts (columns);\n"
         "each cell the verdict (p parasite, s sterile) and the parasite's exact copies, - where either is missing\n";
  out << "parasite cycle genotype      ";
  for (const EcologyInterval& column : intervals) out << Right(std::to_string(column.cycle), 9);
  out << "\n";
  out << "host                         ";
  for (const EcologyInterval& column : intervals) out << Right(column.host ? NameOrEmpty(column, column.host) : "-", 9);
  out << "\n";
  for (size_t i = 0; i < intervals.size(); ++i) {
    std::string name = intervals[i].parasite ? NameOrEmpty(intervals[i], intervals[i].parasite) : "-";
    name.resize(std::max<size_t>(name.size(), 13), ' ');
    out << Right(std::to_string(intervals[i].cycle), 14) << " " << name << " ";
    for (const std::optional<VerdictCache::Entry>& cell : matrix[i]) {
      out << Right(cell ? std::string(1, cell->verdict[0]) + " " + std::to_string(cell->copies) : "-", 9);
    }
    out << "\n";
  }
}

void WriteTimeShiftCsv(const std::vector<EcologyInterval>& intervals, const TimeShiftMatrix& matrix,
                       std::ostream& out) {
  out << "parasite_cycle,parasite,host_cycle,host,verdict,copies\n";
  for (size_t i = 0; i < intervals.size(); ++i) {
    for (size_t j = 0; j < intervals.size(); ++j) {
      const std::optional<VerdictCache::Entry>& cell = matrix[i][j];
      out << intervals[i].cycle << "," << common::CsvField(NameOrEmpty(intervals[i], intervals[i].parasite)) << ","
          << intervals[j].cycle << "," << common::CsvField(NameOrEmpty(intervals[j], intervals[j].host)) << ","
          << (cell ? cell->verdict : "") << "," << (cell ? std::to_string(cell->copies) : "") << "\n";
    }
  }
}

void WriteTimeShiftJson(const std::vector<EcologyInterval>& intervals, const TimeShiftMatrix& matrix, int32_t cycles,
                        std::ostream& out) {
  out << "{\"cycles\":" << cycles << ",\"parasites\":[";
  for (size_t i = 0; i < intervals.size(); ++i) {
    out << (i > 0 ? "," : "") << "{\"cycle\":" << intervals[i].cycle
        << ",\"genotype\":" << NameOrNull(intervals[i], intervals[i].parasite) << "}";
  }
  out << "],\"hosts\":[";
  for (size_t j = 0; j < intervals.size(); ++j) {
    out << (j > 0 ? "," : "") << "{\"cycle\":" << intervals[j].cycle
        << ",\"genotype\":" << NameOrNull(intervals[j], intervals[j].host) << "}";
  }
  out << "],\"matrix\":[";
  for (size_t i = 0; i < matrix.size(); ++i) {
    out << (i > 0 ? "," : "") << "[";
    for (size_t j = 0; j < matrix[i].size(); ++j) {
      const std::optional<VerdictCache::Entry>& cell = matrix[i][j];
      out << (j > 0 ? "," : "");
      if (cell) {
        out << "{\"verdict\":" << common::JsonString(cell->verdict) << ",\"copies\":" << cell->copies << "}";
      } else {
        out << "null";
      }
    }
    out << "]";
  }
  out << "]}\n";
}

}  // namespace poolsim::poollab
