#include "genomes/genotype_census.h"

#include <algorithm>
#include <cstdio>
#include <unordered_map>

#include "common/text.h"
#include "genomes/cell_genome.h"
#include "genomes/gene_bank.h"
#include "genomes/genotype_name.h"
#include "genomes/mnemonics.h"

namespace poolsim::genomes {
namespace {

std::string NameOf(const engine::Cell& cell) {
  return std::string(cell.name.chars.data(), std::min<size_t>(cell.name.length, cell.name.chars.size()));
}

}  // namespace

const LiveGenotype* GenotypeCensus::Dominant() const {
  const LiveGenotype* best = nullptr;
  for (const LiveGenotype& genotype : genotypes) {
    if (best == nullptr || genotype.count > best->count) best = &genotype;
  }
  return best;
}

GenotypeCensus TakeGenotypeCensus(const engine::World& world) {
  GenotypeCensus census;
  std::unordered_map<std::u16string, size_t> byGenome;
  std::u16string key;
  for (int slot = 1; slot <= engine::slotCount; ++slot) {
    const engine::Cell& cell = world.cells[slot];
    if (cell.alive == 0) continue;
    ++census.liveCells;
    key.resize(cell.length);
    for (uint32_t i = 0; i < cell.length; ++i) {
      key[i] = static_cast<char16_t>(CanonicalWord(GenomeWord(world, cell, i)));
    }
    auto [at, fresh] = byGenome.try_emplace(key, census.genotypes.size());
    if (fresh) {
      LiveGenotype& genotype = census.genotypes.emplace_back();
      genotype.genome.assign(key.begin(), key.end());
      genotype.firstSlot = static_cast<uint16_t>(slot);
    }
    LiveGenotype& genotype = census.genotypes[at->second];
    ++genotype.count;
    // A cell keeps the Named bit through a later change of its genome only with Mutant set.
    const bool ownName = (cell.flags & engine::flagNamed) != 0 && (cell.flags & engine::flagMutant) == 0;
    if (ownName && genotype.claimedName.empty()) {
      const std::string name = NameOf(cell);
      if (IsGenotypeName(name) && LengthOfName(name) == cell.length) genotype.claimedName = name;
    }
  }
  return census;
}

std::vector<const LiveGenotype*> MostAbundantFirst(const GenotypeCensus& census) {
  std::vector<const LiveGenotype*> order;
  for (const LiveGenotype& genotype : census.genotypes) order.push_back(&genotype);
  // The census lists equals by their lowest slot already.
  std::stable_sort(order.begin(), order.end(), [](const auto* a, const auto* b) { return a->count > b->count; });
  return order;
}

std::string GenomeKey(const LiveGenotype& genotype) {
  uint32_t hash = 2166136261u;  // FNV-1a over the words' bytes, low byte first
  for (const uint16_t word : genotype.genome) {
    for (const uint32_t byte : {word & 0xFFu, static_cast<uint32_t>(word >> 8u)}) {
      hash = (hash ^ byte) * 16777619u;
    }
  }
  char text[16];
  std::snprintf(text, sizeof text, "-%08x", hash);
  return common::ZeroPad(static_cast<int32_t>(genotype.genome.size()), 4) + text;
}

BankLookup::Entry BankLookup::Find(const std::string& geneBankName, const LiveGenotype& genotype) {
  if (genotype.claimedName.empty() || geneBankName.empty()) return {};
  const std::string path = GenotypePath(geneBankName, genotype.claimedName);
  auto found = files_.find(path);
  if (found == files_.end()) {
    const GenotypeHeader header = ReadGenotypeHeader(path);
    std::vector<uint16_t> words(genotype.genome.size());
    if (header.name.empty() || !ReadGenomeWords(path, static_cast<int32_t>(words.size()), words.data())) return {};
    for (uint16_t& word : words) word = CanonicalWord(word);
    found = files_.emplace(path, File{std::move(words), header.parent}).first;
  }
  if (found->second.genome != genotype.genome) return {};
  return {genotype.claimedName, found->second.parent};
}

std::string CensusName(const BankLookup::Entry& banked, const LiveGenotype& genotype) {
  return banked.name.empty() ? GenomeKey(genotype) : banked.name;
}

}  // namespace poolsim::genomes
