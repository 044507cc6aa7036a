// Start-up pieces of the engine: the start values of a run, and the template-addressing self-test.
#include "engine/startup.h"

#include "engine/indexes.h"
#include "engine/pool.h"
#include "engine/template_search.h"

namespace poolsim::engine {
namespace {

// The self-test puts a single template at every distance up to the range on both sides of the
// searching word.
constexpr int32_t selfTestKeyAddress = 16000;
constexpr int16_t selfTestRange = 20;

}  // namespace

void SetDefaults(World& world, int16_t minuteOfDay) {
  world.settings = Settings{};

  SimCounters& counters = world.counters;
  counters = SimCounters{};
  // The first cycle recounts these, whatever was loaded.
  counters.population = 1;
  counters.highestSlot = 1;
  int32_t held = 0;
  for (int slot : {1, 2}) {
    if (world.cells[slot].alive != 0) held += world.cells[slot].length;
  }
  counters.memSpace = held;
  counters.lastSaveMinute = minuteOfDay;
  counters.lastSaveText.clear();
}

void RunAddressTest(World& world, uint16_t addrWord, uint16_t tempWord, std::ostream& console) {
  world.settings.searchRange = selfTestRange;
  world.settings.searchConstant = true;

  console << "Clearing Pool...\n";
  for (int32_t address = 0; address < poolSize; ++address) PoolWrite(world, address, 0, 0);
  world.cells[1].alive = 1;
  // The test checks the search that the run uses, which reads the template index.
  RebuildIndexes(world);

  for (int32_t i = selfTestKeyAddress - selfTestRange + 1; i <= selfTestKeyAddress + selfTestRange - 1; ++i) {
    console << "Checking " << i << "      \r";
    world.cells[1].ip = static_cast<uint16_t>(selfTestKeyAddress);
    PoolWrite(world, i - 1, 0, 0);
    PoolWrite(world, i, tempWord, 0);
    // At the key's own address the ADDR word replaces the template: nothing is searched there.
    PoolWrite(world, selfTestKeyAddress, addrWord, 0);
    const int32_t result = i != selfTestKeyAddress ? FindTemplate(world, 1, searchBoth) : i;
    if (result != i) console << "Error! Found template at " << result << "! Should be: " << i << "\n";
  }
}

}  // namespace poolsim::engine
