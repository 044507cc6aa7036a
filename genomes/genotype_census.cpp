#include "genomes/genotype_census.h"

#include <cstdio>
#include <unordered_map>

#include "common/text.h"
#include "engine/pool.h"
#include "genomes/gene_bank.h"
#include "genomes/mnemonics.h"

namespace poolsim::genomes {
namespace {

std::string NameOf(const engine::Cell& cell) {
  return std::string(cell.name.chars.data(), std::min<size_t>(cell.name.length, cell.name.chars.size()));
}

// The seven characters of a bank name of this length: four digits and three capital letters.
bool IsGenotypeName(const std::string& name, size_t length) {
  if (name.size() != 7 || name.substr(0, 4) != common::ZeroPad(static_cast<int32_t>(length), 4)) return false;
  for (size_t i = 4; i < 7; ++i) {
    if (name[i] < 'A' || name[i] > 'Z') return false;
  }
  return true;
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
      const auto word = static_cast<uint16_t>(engine::PoolRead(world, static_cast<int32_t>(cell.start + i)));
      key[i] = static_cast<char16_t>(CanonicalWord(word));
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
    if (ownName && genotype.claimedName.empty() && IsGenotypeName(NameOf(cell), cell.length)) {
      genotype.claimedName = NameOf(cell);
    }
  }
  return census;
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
  const std::string digits = genotype.claimedName.substr(0, 4);
  const std::string path =
      geneBankName + "/G" + digits + "/G" + digits + "." + genotype.claimedName.substr(4);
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

}  // namespace poolsim::genomes
