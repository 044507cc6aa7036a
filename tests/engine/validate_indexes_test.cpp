#include "engine/validate_indexes.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/bit_scan.h"
#include "engine/cycle.h"
#include "engine/indexes.h"
#include "world_fixture.h"

namespace poolsim::engine_test {
namespace {

using engine::FindIndexFault;

// Three TEMPs of different register pairs; slot 1 with a genome (100..119) and a daughter area
// (130..139), slot 2 with a genome (200..229), slot 3 a dead record (300..304).
std::unique_ptr<World> IndexedWorld() {
  auto world = EmptyWorld();
  Cell& first = PlaceCell(*world, 1, 100, 20);
  first.daughterStart = 130;
  first.daughterLength = 10;
  PlaceCell(*world, 2, 200, 30);
  PlaceCell(*world, 3, 300, 5).alive = 0;
  WriteWords(*world, 105, {0x2800, 0x2811});  // pairs 0 and 5
  WriteWords(*world, 5000, {0x2833});         // pair 15
  engine::RebuildIndexes(*world);
  return world;
}

// Each row changes the pool, a record or an index the way a faulty writer would, past the calls
// that keep the indexes current, and names the first difference the check must report.
TEST(FindIndexFault, NamesTheIndexThePlaceAndBothValuesOfTheFirstDifference) {
  struct Case {
    std::string name;
    std::function<void(World&)> corrupt;
    std::string fault;
  };
  const std::vector<Case> cases = {
      {"untouched", [](World&) {}, ""},
      {"a TEMP written past PoolWrite", [](World& w) { w.pool[110] = 0x2822; },
       "templateWords[10]: pool word 110 (0x2822) expected listed, found not listed"},
      {"a TEMP overwritten past PoolWrite", [](World& w) { w.pool[105] = 0; },
       "templateWords[0]: pool word 105 (0x0000) expected not listed, found listed"},
      {"the register pair of a TEMP changed past PoolWrite", [](World& w) { w.pool[106] = 0x2810; },
       "templateWords[4]: pool word 106 (0x2810) expected listed, found not listed"},
      {"a TEMP listed under another pair", [](World& w) { engine::SetBit(w.indexes.templateWords[3].data(), 5000); },
       "templateWords[3]: pool word 5000 (0x2833) expected not listed, found listed"},
      {"a death past KillCell", [](World& w) { w.cells[2].alive = 0; },
       "liveSlots: slot 2 expected not live, found live"},
      {"a dead record brought back by hand", [](World& w) { w.cells[3].alive = 1; },
       "liveSlots: slot 3 expected live, found not live"},
      {"a length of 0 set by hand", [](World& w) { w.cells[2].length = 0; },
       "zeroLengthSlots: slot 2 expected length 0, found not length 0"},
      {"a genome moved by hand", [](World& w) { w.cells[2].start = 210; },
       "owner: pool word 230 expected 4 (the genome of slot 2), found 0 (the genome of slot 0)"},
      {"a daughter area shortened by hand", [](World& w) { w.cells[1].daughterLength = 5; },
       "coveredWords: pool word 135 expected uncovered, found covered"},
      {"a genome moved onto another cell's areas", [](World& w) { w.cells[2].start = 110; },
       "areasOverlap: expected set, the genome of slot 2 (words 110..139) shares word 110 with another area; "
       "found clear"},
      {"an owner changed", [](World& w) { w.indexes.owner[215] = 2; },
       "owner: pool word 215 expected 4 (the genome of slot 2), found 2 (the genome of slot 1)"},
      {"a stray owner code", [](World& w) { w.indexes.owner[215] = 9001; },
       "owner: pool word 215 expected 4 (the genome of slot 2), found 9001 (the daughter area of no record (key "
       "4500))"},
      {"two slots with one key", [](World& w) { w.indexes.recordKey[2] = 1; },
       "recordKey: slot 2 has key 1, whose slot is 1"},
      {"a word of live slots left out of the summary", [](World& w) { w.indexes.liveSlotWords = 0; },
       "liveSlotWords: word 0 (slots 0..63) expected set, found clear"},
      {"a word of length-0 slots left out of the summary", [](World& w) { w.indexes.zeroLengthSlotWords &= ~uint64_t{2}; },
       "zeroLengthSlotWords: word 1 (slots 64..127) expected set, found clear"},
      {"a covered word uncovered", [](World& w) { engine::ClearBit(w.indexes.coveredWords.data(), 205); },
       "coveredWords: pool word 205 expected covered, found uncovered"},
      // Free below word 31998: 0..99, 120..129, 140..199 and 230..31997, the longest.
      {"the longest free stretch at the root", [](World& w) { ++w.indexes.freeLongest[1]; },
       "freeLongest[1] (words 0..32767): expected 31768, found 31769"},
      {"the free words at the low end of a leaf", [](World& w) { w.indexes.freeAtLow[512 + 3] = 9; },
       "freeAtLow[515] (words 192..255): expected 8, found 9"},
      {"the free words at the high end of an inner node", [](World& w) { w.indexes.freeAtHigh[256] = 0; },
       "freeAtHigh[256] (words 0..127): expected 8, found 0"},
      // The allocator derives a leaf marked stale and the nodes above it before it reads them; a
      // mark elsewhere excuses nothing.
      {"a leaf marked stale and the root above it, before the tree is read",
       [](World& w) {
         w.indexes.freeAtLow[512 + 3] = 9;
         w.indexes.freeLongest[1] = 0;
         engine::SetBit(w.indexes.staleStretchNodes.data(), 512 + 3);
         w.indexes.anyStretchStale = true;
       },
       ""},
      {"a leaf marked stale without the summary flag",
       [](World& w) {
         w.indexes.freeAtLow[512 + 3] = 9;
         engine::SetBit(w.indexes.staleStretchNodes.data(), 512 + 3);
       },
       "anyStretchStale: expected set (nodes are marked stale), found clear"},
      {"a changed leaf while another is marked stale",
       [](World& w) {
         w.indexes.freeAtLow[512 + 3] = 9;
         engine::SetBit(w.indexes.staleStretchNodes.data(), 512 + 4);
         w.indexes.anyStretchStale = true;
       },
       "freeAtLow[515] (words 192..255): expected 8, found 9"},
      // Once the map has given up on overlapping areas the allocator searches plainly, and what
      // the map still holds is no fault.
      {"a stale owner in a map given up",
       [](World& w) {
         w.indexes.areasOverlap = true;
         w.indexes.owner[215] = 2;
       },
       ""},
      {"a TEMP written before the indexes were first built",
       [](World& w) {
         w.indexes.built = false;
         w.pool[110] = 0x2822;
       },
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto world = IndexedWorld();
    c.corrupt(*world);
    EXPECT_EQ(FindIndexFault(*world), c.fault);
  }
}

// A writer that bypasses the indexes inside a run is stopped in the cycle it wrote, with the
// check's line; the checking builds do this after every cycle of every run.
TEST(ValidateIndexes, StopsTheRunInTheCycleOfAWritePastTheIndexes) {
  if (!engine::indexesValidatedEveryCycle) GTEST_SKIP() << "this build does not check the indexes every cycle";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto world = IndexedWorld();
  world->settings.errorRate = 32767;
  world->settings.rayRate = 32767;
  world->hooks.cycleEnded = [](void*, World& w) {
    if (w.counters.cycleCount == 3) w.pool[110] = 0x2822;
    if (w.counters.cycleCount == 5) w.counters.stopRequested = true;
  };
  EXPECT_DEATH(engine::RunCycles(*world),
               "in cycle 3 the indexes came apart from the pool and the records: templateWords\\[10\\]: pool "
               "word 110 \\(0x2822\\) expected listed, found not listed");
}

}  // namespace
}  // namespace poolsim::engine_test
