// An injection goes the way of a birth. Slot 0, the injection record, asks the daughter allocator
// for an area of the genotype's length; the genome is written there with writer 0, which is never
// restricted; dividing slot 0 makes the area a new cell in the lowest free slot, a new strain since
// slot 0's own length is 0. The newborn is then set up the way the ancestor is at start-up: at its
// first instruction, AX = CX = its length, BX = its length - 1, DX 12 words into its genome, and
// it carries the genotype's name, so its faithful daughters are banked as that genotype again.
#include "engine/injection.h"

#include <algorithm>

#include "common/text.h"
#include "engine/division.h"
#include "engine/pool.h"

namespace poolsim::engine {
namespace {

constexpr int16_t noRoom = 32767;  // the allocator's answer when no area was found
// The daughter allocator grants no area this small; asked anyway it answers with the requester's
// daughter start, which is no free area at all.
constexpr int32_t smallestInjection = 3;
constexpr uint8_t injectedColor = 4;
constexpr int16_t injectedDxOffset = 12;

void SetName(Cell& cell, const std::string& name) {
  const std::string cut = common::LeftPart(name, static_cast<int16_t>(cell.name.chars.size()));
  cell.name.length = static_cast<uint8_t>(cut.size());
  cell.name.chars.fill(0);
  std::copy(cut.begin(), cut.end(), cell.name.chars.begin());
}

}  // namespace

uint16_t InjectGenome(World& world, const std::string& genotypeName, const std::vector<uint16_t>& genome) {
  const auto length = static_cast<int32_t>(genome.size());
  if (length < smallestInjection) return 0;
  Cell& injector = CellAt(world, 0);
  injector.start = 0;
  injector.length = 0;
  SetName(injector, genotypeName);
  injector.registers = {};
  injector.sp = 0;
  injector.ip = 0;
  injector.age = 0;
  injector.flags = flagMutant | flagNewStrain;
  injector.color = injectedColor;
  injector.daughterStart = static_cast<uint16_t>(length);
  injector.daughterLength = static_cast<uint16_t>(length);

  auto area = static_cast<int16_t>(length);
  AllocateDaughter(world, 0, area);
  if (area == noRoom) return 0;
  // Slot 0's genome starts at 0, so the allocator's offset is the area's address.
  for (int32_t i = 0; i < length; ++i) PoolWrite(world, area + i, genome[static_cast<size_t>(i)], 0);

  DivideCell(world, 0);
  const int16_t born = world.counters.lastDaughterSlot;
  if (born == 0) return 0;
  Cell& cell = CellAt(world, born);
  cell.color = injectedColor;
  cell.flags = flagNewStrain | flagNamed;
  cell.ip = cell.start;
  const auto n = static_cast<int16_t>(length);
  Register(cell, registerAX) = n;
  Register(cell, registerBX) = static_cast<int16_t>(n - 1);
  Register(cell, registerCX) = n;
  Register(cell, registerDX) = static_cast<int16_t>(cell.start + injectedDxOffset);
  return static_cast<uint16_t>(born);
}

}  // namespace poolsim::engine
