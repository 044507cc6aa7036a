// poollab census: the live cells of a saved run grouped by genotype (the same genome text).
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "engine/world.h"
#include "tools/poollab/genome_source.h"

namespace poolsim::poollab {

struct CensusGroup {
  std::vector<uint16_t> words;  // of the lowest slot
  int32_t count = 0;            // live cells with this genome
  uint16_t lowestSlot = 0;
  std::string bankName;         // the genotype in the bank that holds this genome; empty for none
};

// Most abundant first; at equal counts the shorter genome, then the lower slot.
std::vector<CensusGroup> TakeCensus(const engine::World& run, const std::vector<BankedGenotype>* bank);

void WriteCensusText(const std::vector<CensusGroup>& groups, std::ostream& out);
void WriteCensusCsv(const std::vector<CensusGroup>& groups, std::ostream& out);

}  // namespace poolsim::poollab
