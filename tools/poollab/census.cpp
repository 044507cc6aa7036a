#include "tools/poollab/census.h"

#include <algorithm>
#include <map>

#include "common/text_formats.h"
#include "engine/pool.h"
#include "genomes/mnemonics.h"

namespace poolsim::poollab {
namespace {

// The genome as its mnemonics read: the key by which cells are grouped and the bank is matched.
std::vector<uint16_t> CanonicalWords(const std::vector<uint16_t>& words) {
  std::vector<uint16_t> canonical(words.size());
  std::transform(words.begin(), words.end(), canonical.begin(), genomes::CanonicalWord);
  return canonical;
}

std::string Right(const std::string& text, size_t width) {
  return text.size() >= width ? text : std::string(width - text.size(), ' ') + text;
}

}  // namespace

std::vector<CensusGroup> TakeCensus(const engine::World& run, const std::vector<BankedGenotype>* bank) {
  std::map<std::vector<uint16_t>, CensusGroup> byGenome;
  for (uint16_t slot = 1; slot <= engine::slotCount; ++slot) {
    const engine::Cell& cell = run.cells[slot];
    if (cell.alive == 0) continue;
    std::vector<uint16_t> words(cell.length);
    for (int32_t i = 0; i < cell.length; ++i) words[i] = static_cast<uint16_t>(engine::PoolRead(run, cell.start + i));
    CensusGroup& group = byGenome[CanonicalWords(words)];
    if (group.count == 0) {
      group.words = std::move(words);
      group.lowestSlot = slot;
    }
    ++group.count;
  }
  std::map<std::vector<uint16_t>, std::string> bankNames;
  if (bank != nullptr) {
    // The first file of a genome in name order names it, as banking would match it first.
    for (const BankedGenotype& genotype : *bank) bankNames.emplace(CanonicalWords(genotype.words), genotype.name);
  }
  std::vector<CensusGroup> groups;
  for (auto& [key, group] : byGenome) {
    if (const auto named = bankNames.find(key); named != bankNames.end()) group.bankName = named->second;
    groups.push_back(std::move(group));
  }
  std::sort(groups.begin(), groups.end(), [](const CensusGroup& a, const CensusGroup& b) {
    if (a.count != b.count) return a.count > b.count;
    if (a.words.size() != b.words.size()) return a.words.size() < b.words.size();
    return a.lowestSlot < b.lowestSlot;
  });
  return groups;
}

void WriteCensusText(const std::vector<CensusGroup>& groups, std::ostream& out) {
  int32_t cells = 0;
  out << "count length genotype lowest-slot\n";
  for (const CensusGroup& g : groups) {
    cells += g.count;
    std::string name = g.bankName.empty() ? "-" : g.bankName;
    name.resize(std::max<size_t>(name.size(), 8), ' ');
    out << Right(std::to_string(g.count), 5) << " " << Right(std::to_string(g.words.size()), 6) << " " << name << " "
        << Right(std::to_string(g.lowestSlot), 11) << "\n";
  }
  out << cells << " live cells, " << groups.size() << " genotypes\n";
}

void WriteCensusCsv(const std::vector<CensusGroup>& groups, std::ostream& out) {
  out << "count,length,genotype,lowest_slot\n";
  for (const CensusGroup& g : groups) {
    out << g.count << "," << g.words.size() << "," << common::CsvField(g.bankName) << "," << g.lowestSlot << "\n";
  }
}

}  // namespace poolsim::poollab
