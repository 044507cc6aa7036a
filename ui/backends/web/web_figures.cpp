#include "ui/backends/web/web_figures.h"

#include <algorithm>
#include <limits>

#include "common/json_writer.h"
#include "genomes/genotype_name.h"

namespace poolsim::ui {

FigureSample SampleFigures(const engine::World& world, const genomes::GenotypeCensus& census) {
  FigureSample sample;
  sample.cycle = world.counters.cycleCount;
  // The live cells now: the counter of the cells that executed counts up while a cycle runs.
  sample.population = census.liveCells;
  sample.memSpace = world.counters.memSpace;
  sample.reaperThreshold = world.settings.reaperThreshold;
  int64_t words = 0;
  int32_t least = std::numeric_limits<int32_t>::max();
  int32_t most = 0;
  for (const genomes::LiveGenotype& genotype : census.genotypes) {
    const auto length = static_cast<int32_t>(genotype.genome.size());
    words += int64_t{length} * genotype.count;
    least = std::min(least, length);
    most = std::max(most, length);
  }
  if (census.liveCells > 0) {
    sample.lengthMean = static_cast<double>(words) / census.liveCells;
    sample.lengthMin = least;
    sample.lengthMax = most;
  }
  sample.genotypesAlive = static_cast<int32_t>(census.genotypes.size());
  sample.genotypesBanked = world.events.genotypesBanked;
  sample.births = world.events.births;
  sample.deaths = world.events.deaths;
  return sample;
}

std::vector<LeadingGenotype> LeadingGenotypes(const engine::World& world, const genomes::GenotypeCensus& census,
                                              genomes::BankLookup& bank, size_t count) {
  std::vector<LeadingGenotype> leading;
  for (const genomes::LiveGenotype* genotype : genomes::MostAbundantFirst(census)) {
    if (leading.size() == count) break;
    const genomes::BankLookup::Entry banked = bank.Find(world.settings.geneBankName, *genotype);
    LeadingGenotype& row = leading.emplace_back();
    row.name = genomes::CensusName(banked, *genotype);
    row.length = static_cast<int32_t>(genotype->genome.size());
    row.count = genotype->count;
    if (!banked.name.empty()) row.bankPath = genomes::GenotypePath(world.settings.geneBankName, banked.name);
    row.words = genotype->genome;
  }
  return leading;
}

void FigureHistory::Add(const FigureSample& sample) {
  if (samples_.size() == capacity) {
    // The first sample stays, so the charts still start where the run started.
    size_t kept = 1;
    for (size_t i = 2; i < samples_.size(); i += 2) samples_[kept++] = samples_[i];
    samples_.resize(kept);
    ++thinning_;
  }
  samples_.push_back(sample);
}

std::string FiguresJson(const std::vector<FigureSample>& samples, size_t from, bool reset) {
  common::JsonWriter json;
  json.BeginObject().Name("type").String("figures").Name("reset").Integer(reset ? 1 : 0);
  json.Name("samples").BeginArray();
  for (size_t i = from; i < samples.size(); ++i) {
    const FigureSample& s = samples[i];
    json.BeginArray()
        .Integer(s.cycle)
        .Integer(s.population)
        .Integer(s.memSpace)
        .Integer(s.reaperThreshold)
        .Fixed(s.lengthMean, 2)
        .Integer(s.lengthMin)
        .Integer(s.lengthMax)
        .Integer(s.genotypesAlive)
        .Integer(s.genotypesBanked)
        .Integer(s.births)
        .Integer(s.deaths)
        .EndArray();
  }
  json.EndArray();
  return json.EndObject().Text();
}

std::string GenotypesJson(const std::vector<LeadingGenotype>& genotypes) {
  common::JsonWriter json;
  json.BeginObject().Name("type").String("genotypes").Name("rows").BeginArray();
  for (const LeadingGenotype& g : genotypes) {
    json.BeginObject().Name("name").String(g.name).Name("length").Integer(g.length).Name("count").Integer(g.count);
    json.Name("banked").Integer(g.bankPath.empty() ? 0 : 1).EndObject();
  }
  json.EndArray();
  return json.EndObject().Text();
}

}  // namespace poolsim::ui
