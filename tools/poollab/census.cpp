#include "tools/poollab/census.h"

#include <algorithm>

#include "common/text_formats.h"
#include "genomes/genotype_census.h"

namespace poolsim::poollab {
namespace {

// As wide as a genome's key, 0023-1a2b3c4d, so that the slots stand in one column.
constexpr size_t genotypeWidth = 13;

std::string Right(const std::string& text, size_t width) {
  return text.size() >= width ? text : std::string(width - text.size(), ' ') + text;
}

}  // namespace

std::vector<CensusGroup> TakeCensus(const engine::World& run, const std::string& bank) {
  const genomes::GenotypeCensus census = genomes::TakeGenotypeCensus(run);
  genomes::BankLookup lookup;
  std::vector<CensusGroup> groups;
  for (const genomes::LiveGenotype* genotype : genomes::MostAbundantFirst(census)) {
    const std::string name = genomes::CensusName(lookup.Find(bank, *genotype), *genotype);
    groups.push_back({genotype->count, static_cast<int32_t>(genotype->genome.size()), genotype->firstSlot, name,
                      genomes::GenomeKey(*genotype)});
  }
  return groups;
}

void WriteCensusText(const std::vector<CensusGroup>& groups, std::ostream& out) {
  int32_t cells = 0;
  out << "count length genotype      lowest-slot\n";
  for (const CensusGroup& g : groups) {
    cells += g.count;
    std::string name = g.genotype;
    name.resize(std::max(name.size(), genotypeWidth), ' ');
    out << Right(std::to_string(g.count), 5) << " " << Right(std::to_string(g.length), 6) << " " << name << " "
        << Right(std::to_string(g.lowestSlot), 11) << "\n";
  }
  out << cells << " live cells, " << groups.size() << " genotypes\n";
}

void WriteCensusCsv(const std::vector<CensusGroup>& groups, std::ostream& out) {
  out << "count,length,genotype,lowest_slot,key\n";
  for (const CensusGroup& g : groups) {
    out << g.count << "," << g.length << "," << common::CsvField(g.genotype) << "," << g.lowestSlot << "," << g.key
        << "\n";
  }
}

}  // namespace poolsim::poollab
