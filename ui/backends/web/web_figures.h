// The live figures of the web page: a sample of the run's numbers now and then, the history of
// samples a page draws its charts from, and the table of the leading genotypes. Everything is
// read from the engine's counters and the census of the live cells; nothing here changes the run.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/world.h"
#include "genomes/genotype_census.h"

namespace poolsim::ui {

struct FigureSample {
  int32_t cycle = 0;
  int32_t population = 0;  // live cells
  int32_t memSpace = 0;
  int32_t reaperThreshold = 0;
  double lengthMean = 0;  // of the live cells' genomes; 0 with none alive
  int32_t lengthMin = 0;
  int32_t lengthMax = 0;
  int32_t genotypesAlive = 0;
  int64_t genotypesBanked = 0;  // genotype files the gene bank wrote in this run
  // Counted since the program started; a page draws the births and deaths between two samples.
  int64_t births = 0;
  int64_t deaths = 0;
};

// A genotype of the table, with what a click on it needs: its words, and where the bank keeps it.
struct LeadingGenotype {
  std::string name;  // the bank's name (0023AAB) when the bank holds it, else its genome key
  int32_t length = 0;
  int32_t count = 0;
  std::string bankPath;  // the genotype file, when banked
  std::vector<uint16_t> words;
};

FigureSample SampleFigures(const engine::World& world, const genomes::GenotypeCensus& census);

// The most abundant genotypes first, at most `count` of them.
std::vector<LeadingGenotype> LeadingGenotypes(const engine::World& world, const genomes::GenotypeCensus& census,
                                              genomes::BankLookup& bank, size_t count);

// The samples of a whole run in bounded memory: once full, every second sample is dropped, so a
// run of a week is drawn whole at a coarser grain. A sample is a level (taken at its cycle) or a
// total since the start, so dropping one loses no birth or death from the totals.
class FigureHistory {
 public:
  static constexpr size_t capacity = 1024;

  void Add(const FigureSample& sample);
  const std::vector<FigureSample>& Samples() const { return samples_; }
  // Changes whenever samples were dropped: a page that has an older thinning must start over.
  uint32_t Thinning() const { return thinning_; }

 private:
  std::vector<FigureSample> samples_;
  uint32_t thinning_ = 0;
};

// {"type":"figures","reset":true|false,"samples":[[cycle, population, ...], ...]}, the samples
// from index `from` on; the order of the numbers is that of FigureSample.
std::string FiguresJson(const std::vector<FigureSample>& samples, size_t from, bool reset);
// {"type":"genotypes","rows":[{"name":..,"length":..,"count":..,"banked":..}, ...]}
std::string GenotypesJson(const std::vector<LeadingGenotype>& genotypes);

}  // namespace poolsim::ui
