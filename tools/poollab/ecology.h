// poollab ecology: what the live cells of a run were, interval by interval, by testing each genotype
// of its --abundance record as `poollab test` does. A genotype is a replicator when it breeds true
// alone; otherwise it is a parasite when it breeds true beside the interval's dominant host (the
// most abundant replicator of that interval), else sterile. Only a genotype whose genome is known can
// be tested: a banked one, or a loaded ancestor still under its key; the rest are counted untested.
// A genotype with a live cell in one of the run's saves is also tested as that cell was saved: a
// daughter starts with its mother's registers, so a copier that takes its size from the BX it
// inherited is sterile from fresh registers only, and would otherwise be counted sterile while it
// holds the pool; and a genotype the bank never took is tested through its saved cell.
// Each test is slow and its answer never changes, so verdicts are kept in a cache file and a second
// look at the same run tests nothing it tested before.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "tools/poollab/genome_source.h"

namespace poolsim::poollab {

struct IntervalGenotype {
  std::string genotype;  // bank name or genome key, as the record names it
  int32_t length = 0;
  int32_t count = 0;    // live cells at the interval's cycle
  std::string verdict;  // "replicator", "parasite", "sterile" or "untested"
  std::string setup;    // the test that gave it: "alone", "as saved", "beside the host"; empty when untested
  int64_t copies = 0;   // exact copies made in the run that gave the verdict
};

struct EcologyInterval {
  int32_t cycle = 0;
  int32_t liveCells = 0;
  std::vector<IntervalGenotype> genotypes;  // in the record's order: most abundant first
  // Index of the dominant host in genotypes: the most abundant genotype that breeds true alone,
  // since the lab starts a host from fresh registers.
  std::optional<size_t> host;
  std::optional<size_t> parasite;  // index of the most abundant parasite in genotypes
  int32_t Cells(const std::string& verdict) const;
};

// A run directory and what the lab needs of it: its record, its bank and its ancestors.
struct EcologyRun {
  std::string directory;
  std::string abundanceFile;
  std::string bankDirectory;  // the summary's geneBankName, else BANK; may not exist
  std::string cacheFile;
  std::vector<EcologyInterval> intervals;      // every K-th cycle of the record
  std::map<std::string, Genome> knownGenomes;  // by the record's name: bank files and ancestors
  std::vector<std::string> untestedGenotypes;  // names of the record's genotypes with no genome
  std::vector<std::string> saves;              // the saves read for live cells (BASE)
  // A live cell of each genotype in the saves (the first save that has one, its lowest slot),
  // with the save's checksum, so that a cache entry made from another save under that name is
  // not taken for it.
  struct SavedCell {
    Genome genome;
    std::string saveChecksum;
  };
  std::map<std::string, SavedCell> savedCells;  // by the record's name
  std::optional<LabFailure> failure;
};

// abundanceFile and cacheFile empty: RUN/abundance.csv and RUN/ecology-cache.csv; no saves: RUN/run
// when the run saved there (RUN/run.sv1), as poolsim's --save=run and the sweep's runs do.
EcologyRun ReadEcologyRun(const std::string& directory, const std::string& abundanceFile, const std::string& cacheFile,
                          int32_t every, const std::vector<std::string>& saves = {});

// The verdicts of earlier calls, by genotype, host and the test's cycles; each entry also carries
// the genome keys of both, so that a bank rebuilt under the same names is tested again.
class VerdictCache {
 public:
  struct Entry {
    std::string verdict;
    int64_t copies = 0;  // exact copies: alone, or beside the host when there is one
  };
  [[nodiscard]] std::optional<LabFailure> Load(const std::string& file);
  // False with a message when the file cannot be written; the verdicts stay in memory.
  [[nodiscard]] std::optional<LabFailure> Save(const std::string& file) const;
  const Entry* Find(const std::string& key) const;
  void Put(const std::string& key, const Entry& entry) { entries_[key] = entry; }

 private:
  std::map<std::string, Entry> entries_;  // key: genotype,genome,host,hostGenome,cycles as CSV
};

// Tests through the cache; progress(done, total, what) reports every test actually run.
class EcologyTester {
 public:
  using Progress = std::function<void(int32_t done, int32_t total, const std::string& what)>;
  // jobs threads share out the tests; each answer is the same whatever their number.
  EcologyTester(const EcologyRun& run, VerdictCache& cache, int32_t cycles, int32_t jobs = 1)
      : run_(run), cache_(cache), cycles_(cycles), jobs_(jobs) {}
  // Fills every interval's verdicts, host and parasite.
  void Classify(std::vector<EcologyInterval>& intervals, const Progress& progress);
  // Parasite i against host j, each of the intervals' own; none where either is missing.
  std::vector<std::vector<std::optional<VerdictCache::Entry>>> TimeShift(const std::vector<EcologyInterval>& intervals,
                                                                         const Progress& progress);
  int32_t tested() const { return tested_; }
  int32_t fromCache() const { return fromCache_; }
  // The first failure to write the cache; the tests still give their answers.
  const std::optional<LabFailure>& saveFailure() const { return saveFailure_; }

 private:
  // The host of a test of a genotype's saved cell, started as it was saved.
  static constexpr const char* asSaved = "@as-saved";
  std::string Key(const std::string& genotype, const std::string& host) const;
  // Each pair once: those the cache lacks are tested, then all are answered from it.
  void TestPairs(const std::vector<std::pair<std::string, std::string>>& pairs, const Progress& progress);
  const VerdictCache::Entry& Answer(const std::string& genotype, const std::string& host) const;

  const EcologyRun& run_;
  VerdictCache& cache_;
  int32_t cycles_;
  int32_t jobs_;
  int32_t tested_ = 0;
  int32_t fromCache_ = 0;
  std::optional<LabFailure> saveFailure_;
};

void WriteEcologyText(const EcologyRun& run, const std::vector<EcologyInterval>& intervals, std::ostream& out);
void WriteEcologyCsv(const std::vector<EcologyInterval>& intervals, std::ostream& out);
void WriteEcologyJson(const EcologyRun& run, int32_t cycles, const std::vector<EcologyInterval>& intervals,
                      std::ostream& out);

using TimeShiftMatrix = std::vector<std::vector<std::optional<VerdictCache::Entry>>>;
void WriteTimeShiftText(const std::vector<EcologyInterval>& intervals, const TimeShiftMatrix& matrix,
                        std::ostream& out);
void WriteTimeShiftCsv(const std::vector<EcologyInterval>& intervals, const TimeShiftMatrix& matrix, std::ostream& out);
void WriteTimeShiftJson(const std::vector<EcologyInterval>& intervals, const TimeShiftMatrix& matrix, int32_t cycles,
                        std::ostream& out);

}  // namespace poolsim::poollab
