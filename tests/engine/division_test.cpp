#include "engine/division.h"

#include <gtest/gtest.h>

#include <vector>

#include "world_fixture.h"

namespace poolsim::engine_test {
namespace {

using engine::AllocateDaughter;
using engine::DivideCell;
using engine::flagMutant;
using engine::flagNamed;
using engine::flagNewStrain;

// One cell of the given length asks once. The cell starts at age 0, so ageChange is also the age
// expected afterwards.
struct LimitCase {
  uint16_t length;
  int16_t request;
  uint16_t grantedLength;  // 0: nothing granted
  int32_t ageChange;
  int16_t failedAfter;
};

TEST(AllocateDaughter, SizeLimits) {
  const std::vector<LimitCase> cases = {
      {80, 300, 240, 2, 0},  // above three lengths: clamped and charged
      {80, 240, 240, 0, 0},
      {2000, 5000, 4096, 0, 0},  // above 4096: clamped free of charge
      {80, 3, 3, 0, 0},
      // 3 x 30000 taken in 16 bits is 24464, so the request is clamped and charged; the pool then
      // has too little room for the 4096 words left after the second limit.
      {30000, 30000, 0, 2, 4096},
  };
  for (const LimitCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "length " << c.length << " request " << c.request);
    auto world = EmptyWorld();
    Cell& cell = PlaceCell(*world, 1, 0, c.length);
    world->counters.allocStart = c.length;
    int16_t size = c.request;
    AllocateDaughter(*world, 1, size);
    EXPECT_EQ(cell.age, c.ageChange);
    EXPECT_EQ(cell.daughterLength, c.grantedLength);
    EXPECT_EQ(world->counters.failedRequestSize, c.failedAfter);
    if (c.grantedLength > 0) {
      EXPECT_EQ(size, cell.daughterStart - cell.start);
      EXPECT_EQ(world->counters.memSpace, c.length + c.grantedLength);
    } else {
      EXPECT_EQ(size, 32767);
    }
  }
}

// Requests below 3 never reach the search: the old area stays, the cell ages by 1 and the hooks
// stay silent. The answer is 3000 and not the offset 3000 - 1000 = 2000, which is why the cell
// must not start at 0.
TEST(AllocateDaughter, TinyRequestKeepsTheAreaAndAnswersItsAbsoluteStart) {
  for (int16_t request : {2, 1, 0, -5}) {
    auto world = EmptyWorld();
    HookRecorder recorder;
    recorder.Install(*world);
    Cell& cell = PlaceCell(*world, 1, 1000, 50);
    cell.daughterStart = 3000;
    cell.daughterLength = 50;
    int16_t size = request;
    AllocateDaughter(*world, 1, size);
    EXPECT_EQ(size, 3000) << request;
    EXPECT_EQ(cell.age, 1);
    EXPECT_EQ(cell.daughterStart, 3000);
    EXPECT_EQ(cell.daughterLength, 50);
    EXPECT_TRUE(recorder.calls.empty());
  }
}

// A cell other than the asking one. With alive false its record keeps its fields but must not
// block the search.
struct Obstacle {
  uint16_t start, length;
  uint16_t daughterStart = 0, daughterLength = 0;
  bool alive = true;
};

// expectedStart is an absolute address; the test turns it into the offset that the call answers.
struct SearchCase {
  const char* what;
  std::vector<Obstacle> others;  // slots 2, 3, ...
  int32_t allocStart;
  int16_t size;
  int32_t expectedStart;  // -1: no room
};

// The asking cell lives at [100, 179] in slot 1 in every case.
TEST(AllocateDaughter, CandidateSearch) {
  // A candidate that meets an obstacle moves to that area's start + length + 1, leaving one word
  // unused: with {300, 20} a candidate at 315 goes to 300 + 20 + 1 = 321. The extra word comes
  // only from such a move, so a start at 210, just behind a daughter area at 200 to 209, is
  // granted as it stands. In the cases with {0, 100}, that genome, the asking cell and the one at
  // 180 join without a gap, so a search that wraps finds nothing at the front.
  const std::vector<SearchCase> cases = {
      {"free at allocStart", {}, 1000, 10, 1000},
      {"inside the own genome: past it and one more", {}, 120, 10, 181},
      {"candidate starts inside a genome", {{300, 20}}, 315, 10, 321},
      {"a genome wholly inside the candidate", {{300, 5}}, 298, 10, 306},
      {"genome starts inside the candidate", {{300, 20}}, 295, 10, 321},
      {"candidate inside a longer genome", {{400, 61}}, 450, 10, 462},
      {"a daughter area is an obstacle", {{5000, 20, 200, 10}}, 195, 10, 211},
      {"right after the previous grant fits", {{5000, 20, 200, 10}}, 210, 10, 210},
      {"a dead cell is no obstacle", {{1000, 50, 0, 0, false}}, 1000, 10, 1000},
      {"allocStart too close to the end restarts at 0", {}, 31990, 10, 0},
      // 19 free words at 31981..31999, yet no area of 17 reaches into the last two.
      {"31998 and 31999 are never granted", {{180, 31801}, {0, 100}}, 31981, 17, -1},
      {"an area may end at 31997", {{180, 31800}, {0, 100}}, 31975, 17, 31981},
      // The far end of this genome is 69999 when the fields are widened as 32-bit values; a 16-bit
      // sum would put it at 4463, inside the candidate.
      {"ends compared in 32 bits", {{30000, 40000}}, 4460, 10, 4460},
  };
  for (const SearchCase& c : cases) {
    SCOPED_TRACE(c.what);
    auto world = EmptyWorld();
    Cell& cell = PlaceCell(*world, 1, 100, 80);
    for (size_t i = 0; i < c.others.size(); ++i) {
      const Obstacle& o = c.others[i];
      Cell& other = PlaceCell(*world, static_cast<int>(i) + 2, o.start, o.length);
      other.daughterStart = o.daughterStart;
      other.daughterLength = o.daughterLength;
      other.alive = o.alive ? 1 : 0;
    }
    // Undoes what PlaceCell counted. Otherwise the check for free words could refuse the nearly
    // full worlds before any search; it also lets memSpace equal the granted size alone
    // afterwards.
    world->counters.memSpace = 0;
    world->counters.allocStart = c.allocStart;
    int16_t size = c.size;
    AllocateDaughter(*world, 1, size);
    if (c.expectedStart < 0) {
      EXPECT_EQ(size, 32767);
      EXPECT_EQ(cell.daughterLength, 0);
      EXPECT_EQ(world->counters.failedRequestSize, c.size);
    } else {
      EXPECT_EQ(cell.daughterStart, c.expectedStart);
      EXPECT_EQ(cell.daughterLength, c.size);
      // The next search begins on the word right behind this grant.
      EXPECT_EQ(world->counters.allocStart, c.expectedStart + c.size);
      EXPECT_EQ(world->counters.memSpace, c.size);
      // The asking cell starts at 100, so a grant at 1000 answers 900 and one at 0 answers -100.
      EXPECT_EQ(size, static_cast<int16_t>(c.expectedStart - 100));
    }
  }
}

// The area lies below the cell, so the offset is negative: 100 - 20000 = -19900.
TEST(AllocateDaughter, OffsetIsRelativeToTheCellAndWrapsTo16Bits) {
  auto world = EmptyWorld();
  PlaceCell(*world, 1, 20000, 100);
  world->counters.allocStart = 100;
  int16_t size = 80;
  AllocateDaughter(*world, 1, size);
  EXPECT_EQ(size, -19900);
}

// With a length of 1 the three-length limit would cut the request to 3 words and charge age. Slot
// 0 gets all 1000 and its age stays 0. Its start is 0, so the answer 500 is also the absolute
// address.
TEST(AllocateDaughter, InjectionRecordIsExemptFromTheLengthLimit) {
  auto world = EmptyWorld();
  world->cells[0].length = 1;  // slot 0 is not live and starts at 0
  world->counters.allocStart = 500;
  int16_t size = 1000;
  AllocateDaughter(*world, 0, size);
  EXPECT_EQ(size, 500);
  EXPECT_EQ(world->cells[0].daughterLength, 1000);
  EXPECT_EQ(world->cells[0].age, 0);
}

// A request needs three times its size in free words. Here 32000 - 31000 = 1000 is below 1200, and
// 400 is then remembered as the failed size. It is under the length limit of 3 x 200 = 600, so no
// age is charged.
TEST(AllocateDaughter, FailedSizeRefusesEqualAndLargerRequestsForTheRestOfTheCycle) {
  auto world = EmptyWorld();
  Cell& cell = PlaceCell(*world, 1, 100, 200);
  cell.daughterStart = 1000;
  cell.daughterLength = 50;
  world->counters.memSpace = 31000;
  int16_t size = 400;  // 1000 free words are fewer than three times 400
  AllocateDaughter(*world, 1, size);
  EXPECT_EQ(size, 32767);
  EXPECT_EQ(world->counters.failedRequestSize, 400);
  EXPECT_EQ(cell.daughterLength, 0);  // the old area is given up all the same
  EXPECT_EQ(cell.daughterStart, 0);
  EXPECT_EQ(cell.age, 0);

  // Even with the whole pool free, sizes of 400 and more are refused without a search.
  world->counters.memSpace = 0;
  for (int16_t request : {400, 500}) {
    size = request;
    AllocateDaughter(*world, 1, size);
    EXPECT_EQ(size, 32767) << request;
  }
  // One word below the remembered 400 is enough to be searched again; the refusal covers sizes
  // equal to or above it.
  size = 399;
  AllocateDaughter(*world, 1, size);
  EXPECT_EQ(cell.daughterLength, 399);
}

// The failed size does not block smaller requests, but they still have to pass the check for free
// words: 3 x 400 = 1200 exceeds the 1100 free, 3 x 350 = 1050 does not. The grant at 300 lies
// right behind the genome at 100 to 299.
TEST(AllocateDaughter, SmallerRequestIsStillSearchedAfterAFailure) {
  auto world = EmptyWorld();
  Cell& cell = PlaceCell(*world, 1, 100, 200);
  world->counters.allocStart = 300;
  world->counters.memSpace = 30900;  // 1100 free: too few for 400, enough for 350
  int16_t size = 400;
  AllocateDaughter(*world, 1, size);
  EXPECT_EQ(size, 32767);
  size = 350;
  AllocateDaughter(*world, 1, size);
  EXPECT_EQ(cell.daughterStart, 300);
  EXPECT_EQ(cell.daughterLength, 350);
  EXPECT_EQ(world->counters.memSpace, 30900 + 350);
}

// No stretch of 10 grantable words exists, so the search has to end by itself, whether it starts
// at the front or inside the genome.
TEST(AllocateDaughter, FullPoolGivesUpAfterThreeWraps) {
  for (int32_t allocStart : {0, 5000}) {
    auto world = EmptyWorld();
    Cell& cell = PlaceCell(*world, 1, 0, 31990);
    // With the true count only 10 words would be free, fewer than 3 x 10, and the request would be
    // refused without a search.
    world->counters.memSpace = 0;
    world->counters.allocStart = allocStart;
    int16_t size = 10;
    AllocateDaughter(*world, 1, size);
    EXPECT_EQ(size, 32767);
    EXPECT_EQ(cell.daughterLength, 0);
  }
}

// The old area is erased before the search, a live cell of length 0 is marked dead and erased
// during it, and the grant is drawn last. Comparing the whole list fixes this order and rules out
// further calls.
TEST(AllocateDaughter, DrawsTheGrantAndClearsCellsThatLostTheirGenome) {
  auto world = EmptyWorld();
  HookRecorder recorder;
  recorder.Install(*world);
  Cell& cell = PlaceCell(*world, 1, 100, 80);
  cell.daughterStart = 2000;
  cell.daughterLength = 80;
  Cell& empty = PlaceCell(*world, 2, 5000, 0);
  world->counters.allocStart = 3000;
  int16_t size = 80;
  AllocateDaughter(*world, 1, size);
  EXPECT_EQ(cell.daughterStart, 3000);
  EXPECT_EQ(empty.alive, 0);
  const std::vector<HookCall> expected = {{"erase", 1, 2}, {"erase", 2, 0}, {"draw", 1, 0}};
  EXPECT_EQ(recorder.calls, expected);
}

// A mother at 100 with a daughter area at 1000 holding a copy of its five words.
struct Birth {
  // Owns the cells that mother and Daughter() refer to, so those references must not outlive the
  // Birth object.
  std::unique_ptr<World> world = EmptyWorld();
  HookRecorder recorder;
  Cell* mother = nullptr;

  // Genome and area stay apart only up to a length of 900, since the one begins at 100 and the
  // other at 1000.
  explicit Birth(uint16_t length = 5) {
    recorder.Install(*world);
    // The last argument is the starting age, 50, high enough for both rises and falls to show.
    mother = &PlaceCell(*world, 1, 100, length, 50);
    mother->daughterStart = 1000;
    mother->daughterLength = length;
    mother->registers = {1, -2, 3, -4};
    mother->sp = 3;
    mother->name.length = 3;
    mother->name.chars = {'A', 'B', 'C', 0, 0, 0, 0};
    // PlaceCell counted only the genome; the area set by hand has to be added to keep the total
    // true.
    world->counters.memSpace += length;
    for (uint16_t i = 0; i < length; ++i) {
      // Distinct nonzero words: storing 0 or flipping a bit in one of them is enough to make the
      // copy inexact.
      world->pool[100 + i] = static_cast<int16_t>(0x0100 + i);
      world->pool[1000 + i] = static_cast<int16_t>(0x0100 + i);
    }
  }
  // Slot 2 is the default because the mother holds slot 1 and the lowest free slot is taken.
  Cell& Daughter(int slot = 2) { return world->cells[slot]; }
};

// An exact copy inherits colour, name, registers and the named flag, while stack pointer, age and
// area start from zero. The mother's age falls by 5.
TEST(DivideCell, ExactCopyOfANamedMother) {
  Birth birth;
  birth.mother->flags = flagNamed;
  birth.mother->color = 3;
  Cell& daughter = birth.Daughter();
  // These leftovers would show up in the newborn if the division did not reset the record.
  daughter.age = 77;  // a record left by a dead cell
  daughter.ipMark = 9;
  daughter.flags = flagMutant;
  daughter.daughterLength = 12;
  DivideCell(*birth.world, 1);

  EXPECT_EQ(birth.world->counters.lastDaughterSlot, 2);
  EXPECT_EQ(birth.world->counters.highestSlot, 2);
  EXPECT_EQ(daughter.alive, 1);
  EXPECT_EQ(daughter.start, 1000);
  EXPECT_EQ(daughter.length, 5);
  EXPECT_EQ(daughter.ip, 1000);
  EXPECT_EQ(daughter.sp, 0);
  EXPECT_EQ(daughter.age, 0);
  EXPECT_EQ(daughter.ipMark, 0);
  EXPECT_EQ(daughter.daughterLength, 0);
  EXPECT_EQ(daughter.daughterStart, 0);
  EXPECT_EQ(daughter.flags, flagNamed);
  EXPECT_EQ(daughter.color, 3);
  EXPECT_EQ(daughter.registers, birth.mother->registers);
  EXPECT_EQ(daughter.name.length, 3);
  EXPECT_EQ(daughter.name.chars, birth.mother->name.chars);

  EXPECT_EQ(birth.mother->age, 50 - 5);
  EXPECT_EQ(birth.mother->daughterLength, 0);
  EXPECT_EQ(birth.mother->daughterStart, 0);
  EXPECT_EQ(birth.mother->sp, 3);
  EXPECT_EQ(birth.world->counters.memSpace, 10);  // the area's words pass to the daughter
  const std::vector<HookCall> expected = {{"draw", 2, 0}};
  EXPECT_EQ(birth.recorder.calls, expected);
}

// Colours run from 1 to 7 and then start again at 1, so 7 is followed by 1 and not by 0 or 8. The
// named flag is not passed on, and the mother's age rises by 10 instead of falling.
TEST(DivideCell, InexactCopyIsANewStrainOfTheNextColour) {
  struct Case {
    uint8_t motherColor, daughterColor;
  };
  for (const Case c : {Case{1, 2}, Case{6, 7}, Case{7, 1}}) {
    Birth birth;
    birth.mother->color = c.motherColor;
    birth.mother->flags = flagNamed;
    // Changes only the last of the five words, so a comparison that stopped early would still call
    // the copy exact.
    birth.world->pool[1004] ^= 1;
    DivideCell(*birth.world, 1);
    Cell& daughter = birth.Daughter();
    EXPECT_EQ(daughter.color, c.daughterColor);
    EXPECT_EQ(daughter.flags, flagNewStrain);
    EXPECT_EQ(birth.mother->age, 50 + 10);
  }
}

// The first five words still match the mother; the difference in length alone makes the daughter a
// new strain.
TEST(DivideCell, LongerAreaIsNotAnExactCopy) {
  Birth birth;
  birth.mother->daughterLength = 6;
  DivideCell(*birth.world, 1);
  EXPECT_EQ(birth.Daughter().flags, flagNewStrain);
  EXPECT_EQ(birth.Daughter().length, 6);
}

// An exact copy is banked when the mother is a new strain or a mutant and has at least 5 words.
// The daughter keeps the named flag unless the mother is also a mutant, and inherits neither of
// the other two flags.
TEST(DivideCell, WhichExactCopiesAreBanked) {
  struct Case {
    uint8_t motherFlags;
    uint16_t length;
    bool banked;
    uint8_t daughterFlags;
  };
  const std::vector<Case> cases = {
      {flagNewStrain, 5, true, 0},
      {flagNewStrain, 4, false, 0},  // too short to be worth a file
      {flagMutant, 5, true, 0},
      {flagMutant | flagNamed, 5, true, 0},  // a mutated genome no longer is the named genotype
      {flagNamed, 5, false, flagNamed},
      {flagNamed | flagNewStrain, 5, true, flagNamed},
  };
  for (const Case& c : cases) {
    // A uint8_t would be streamed as a character; int{} makes the trace show the number.
    SCOPED_TRACE(testing::Message() << "flags " << int{c.motherFlags} << " length " << c.length);
    Birth birth(c.length);
    birth.mother->flags = c.motherFlags;
    DivideCell(*birth.world, 1);
    EXPECT_EQ(birth.recorder.Count("bank"), c.banked ? 1 : 0);
    EXPECT_EQ(birth.Daughter().flags, c.daughterFlags);
  }
}

TEST(DivideCell, InexactCopyOfANewStrainIsNotBanked) {
  Birth birth;
  birth.mother->flags = flagNewStrain;
  // The word was 0x0100, so the copy now differs in its first word. A new strain is banked only
  // once it has copied itself exactly.
  birth.world->pool[1000] = 0;
  DivideCell(*birth.world, 1);
  EXPECT_EQ(birth.recorder.Count("bank"), 0);
}

TEST(DivideCell, WithoutAnAreaOnlyTheMotherAges) {
  Birth birth;
  birth.mother->daughterLength = 0;
  // The bonus is subtracted from the age, so -10 makes the mother older: 50 - (-10) = 60.
  birth.world->settings.zeroLengthSpawnBonus = -10;
  DivideCell(*birth.world, 1);
  EXPECT_EQ(birth.mother->age, 60);
  EXPECT_EQ(birth.world->counters.lastDaughterSlot, 0);
  EXPECT_EQ(birth.Daughter().alive, 0);
  EXPECT_TRUE(birth.recorder.calls.empty());
}

// Slots 1, 2 and 4 are live, so the gap at 3 is filled and highestSlot stays at 4; it rises only
// when the daughter lands above it.
TEST(DivideCell, TakesTheLowestFreeSlot) {
  Birth birth;
  PlaceCell(*birth.world, 2, 5000, 10);
  PlaceCell(*birth.world, 4, 6000, 10);
  DivideCell(*birth.world, 1);
  EXPECT_EQ(birth.world->counters.lastDaughterSlot, 3);
  EXPECT_EQ(birth.world->cells[3].start, 1000);
  EXPECT_EQ(birth.world->counters.highestSlot, 4);
}

TEST(DivideCell, WithEverySlotLiveTheAreaIsDropped) {
  Birth birth;
  // A slot counts as taken by its alive field alone, so nothing else needs to be filled in.
  for (int slot = 2; slot <= engine::slotCount; ++slot) birth.world->cells[slot].alive = 1;
  const auto poolBefore = birth.world->pool;
  // The mother loses the area and ages by 1. The area is erased through the hook, but its words
  // stay in the pool.
  DivideCell(*birth.world, 1);
  EXPECT_EQ(birth.world->counters.lastDaughterSlot, 0);
  EXPECT_EQ(birth.mother->age, 51);
  EXPECT_EQ(birth.mother->daughterLength, 0);
  EXPECT_EQ(birth.mother->daughterStart, 0);
  EXPECT_EQ(birth.world->pool, poolBefore);
  const std::vector<HookCall> expected = {{"erase", 1, 2}};
  EXPECT_EQ(birth.recorder.calls, expected);
}

// A cell killed for its zero length still finishes the instruction in hand, which may be SPAWN:
// its own slot is then the lowest free one and must not be overwritten by the daughter.
TEST(DivideCell, DeadMotherDoesNotGiveItsOwnSlot) {
  Birth birth;
  // Slot 1 is now the lowest free slot. Slot 2 is free as well, yet the division gives up instead
  // of looking further: no daughter is reported, the start stays 100 instead of becoming 1000, and
  // the age goes from 50 to 51.
  birth.mother->alive = 0;
  DivideCell(*birth.world, 1);
  EXPECT_EQ(birth.world->counters.lastDaughterSlot, 0);
  EXPECT_EQ(birth.mother->start, 100);
  EXPECT_EQ(birth.mother->age, 51);
}

// Every outcome of a division is counted once, as what it made; the statistics rely on it.
TEST(DivideCell, CountsEachOutcome) {
  enum Setup { exact, inexact, noArea, allSlotsLive };
  struct Case {
    Setup setup;
    int64_t births, exactBirths, failedSpawns;
  };
  for (const Case c :
       {Case{exact, 1, 1, 0}, Case{inexact, 1, 0, 0}, Case{noArea, 0, 0, 1}, Case{allSlotsLive, 0, 0, 1}}) {
    SCOPED_TRACE(testing::Message() << "setup " << c.setup);
    Birth birth;
    if (c.setup == inexact) birth.world->pool[1002] ^= 0x0100;
    if (c.setup == noArea) birth.mother->daughterLength = 0;
    if (c.setup == allSlotsLive) {
      for (int slot = 2; slot <= engine::slotCount; ++slot) birth.world->cells[slot].alive = 1;
    }
    DivideCell(*birth.world, 1);
    EXPECT_EQ(birth.world->events.births, c.births);
    EXPECT_EQ(birth.world->events.exactBirths, c.exactBirths);
    EXPECT_EQ(birth.world->events.failedSpawns, c.failedSpawns);
    EXPECT_EQ(birth.world->events.deaths, 0);
  }
}

}  // namespace
}  // namespace poolsim::engine_test
