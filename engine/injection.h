// Injection: a genome put into a running pool as a new live cell, the way the genotype viewer's
// inject key does it, so that the lab plants genomes exactly where the operator's key would.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/world.h"

namespace poolsim::engine {

// The new cell's slot, or 0 when the daughter allocator found no room or every slot is in use
// (the words then stay in the pool as dead code). Genomes of two words or fewer get no area.
uint16_t InjectGenome(World& world, const std::string& genotypeName, const std::vector<uint16_t>& genome);

}  // namespace poolsim::engine
