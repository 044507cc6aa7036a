// The genome of a cell as every reader of it takes it: word i is the pool word at start + i wrapped
// into the pool, so a record whose start or length came from a damaged save is read like any other
// and never out of range. Two genomes are the same when every word reads as the same mnemonic
// text, which is how the gene bank tells genotypes apart.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/pool.h"
#include "engine/world.h"
#include "genomes/mnemonics.h"

namespace poolsim::genomes {

// Inline: banking reads every word of a genome at every birth it is asked about.
inline uint16_t GenomeWord(const engine::World& world, const engine::Cell& cell, uint32_t i) {
  return static_cast<uint16_t>(engine::PoolRead(world, static_cast<int32_t>(cell.start + i)));
}

// All cell.length words, as they stand.
std::vector<uint16_t> CellGenome(const engine::World& world, const engine::Cell& cell);

// The cell's genome reads as the cell.length words do.
inline bool SameGenome(const engine::World& world, const engine::Cell& cell, const uint16_t* words) {
  for (uint32_t i = 0; i < cell.length; ++i) {
    if (CanonicalWord(GenomeWord(world, cell, i)) != CanonicalWord(words[i])) return false;
  }
  return true;
}

}  // namespace poolsim::genomes
