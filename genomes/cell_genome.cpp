#include "genomes/cell_genome.h"

namespace poolsim::genomes {

std::vector<uint16_t> CellGenome(const engine::World& world, const engine::Cell& cell) {
  std::vector<uint16_t> words(cell.length);
  for (uint32_t i = 0; i < cell.length; ++i) words[i] = GenomeWord(world, cell, i);
  return words;
}

}  // namespace poolsim::genomes
