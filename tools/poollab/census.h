// poollab census: the live cells of a saved run grouped by genotype (the same genome text), in the
// order and under the names poolsim's --abundance gives them.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "engine/world.h"

namespace poolsim::poollab {

struct CensusGroup {
  int32_t count = 0;  // live cells with this genome
  int32_t length = 0;
  uint16_t lowestSlot = 0;
  std::string genotype;  // the bank name, or the genome's key where the bank does not hold it
  std::string key;       // the genome's key always: the same genome has it in every run and bank
};

// Most abundant first, equals by their lowest slot. A genotype takes its name from the bank
// directory bank (none when empty) once one of its cells bears it, as the save's records tell.
std::vector<CensusGroup> TakeCensus(const engine::World& run, const std::string& bank);

void WriteCensusText(const std::vector<CensusGroup>& groups, std::ostream& out);
void WriteCensusCsv(const std::vector<CensusGroup>& groups, std::ostream& out);

}  // namespace poolsim::poollab
