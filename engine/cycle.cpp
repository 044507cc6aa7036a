// The simulation cycle.
//
// One cycle visits slots 1..2048 in order. Each cell that is live when its turn comes executes its
// slice; after every turn the reaper kills from the end of the age-sorted queue while the words held
// by live cells exceed reaperThreshold. After the last slot come the instruction-count carry, the
// extinction test, the counters of the cycle, at most one cosmic ray, and the operator's side (key,
// command keys, animation), which the engine reaches only through its hooks. A cell killed before
// its turn does not run; a daughter born into a slot not yet visited runs in the same cycle.
//
// Nothing here allocates: the cycle runs millions of times in a long run.
#include "engine/cycle.h"
#include "engine/reaper.h"

#include <algorithm>
#include <array>
#include <bit>

#include "engine/execute.h"
#include "engine/indexes.h"
#include "engine/pool.h"
#include "engine/random.h"
#include "engine/validate_indexes.h"

namespace poolsim::engine {
namespace {

constexpr int32_t instructionsPerBillion = 1000000000;
constexpr int buildQueueEveryCycles = 10;

// Out of line: the cycle's order asks for it after every turn, and nearly always the words held
// are within the threshold, which the caller tests first.
[[gnu::noinline]] void ReapWhileCrowded(World& world) {
  ReaperQueue& queue = world.reaperQueue;
  while (world.counters.memSpace > world.settings.reaperThreshold && queue.count >= 1) {
    KillCell(world, queue.entries[queue.count]);
    --queue.count;
  }
}

// The draws are made in a fixed order so that a run replays from its seed and its save files.
void CosmicRay(World& world) {
  if (Random(world, static_cast<uint16_t>(world.settings.rayRate)) != 0) return;
  if (world.conditions.noCosmicRays) return;
  const int32_t address = Random(world, static_cast<uint16_t>(poolSize));
  if (Random(world, 3) != 0) {
    // Half of these flips one of the six lowest bits, where the register fields lie.
    const uint16_t bit = Random(world, 2) == 0 ? Random(world, 16) : Random(world, 6);
    const uint16_t mask = BitMask(bit);
    PoolWrite(world, address, static_cast<uint16_t>(world.pool[address]) ^ mask, 0);
  } else {
    PoolWrite(world, address, Random(world, 65535), 0);
  }
  const int lastSlot = std::min<int>(world.counters.highestSlot, slotCount);
  for (int slot = 1; slot <= lastSlot; ++slot) {
    Cell& cell = world.cells[slot];
    const uint16_t end = static_cast<uint16_t>(cell.start + cell.length);
    if (cell.start <= address && address < end) cell.flags |= flagMutant;
  }
}

// What the turns of a cycle leave for the end of it.
struct TurnsDone {
  int16_t highestSeen = 0;  // the last slot that had a turn
  int32_t held = 0;         // words of the cells live after their turns
};

// The live slots in ascending order, each cell's slice, and after every turn what the cycle's
// order asks for: the reaper, the key test and the words held. A cell killed before its turn is
// passed over, one born above the current slot still has its turn. The slots of the next two turns
// are looked up as the live slots stand, with the instruction words at their ips (see
// ExecuteSlice), so that each word is read two turns before its turn; after a turn in which a
// birth or a death changed the live slots, they are looked up afresh from the slot after it.
//
// kTraced: the trace hooks come around every instruction, and may change anything between two; the
// loop without them reads the settings of its instructions once (TurnSettings). Two versions, so
// that the common one tests nothing of tracing. Out of line: inlined into the caller's loop
// (link-time optimisation does, into poolsim's main), its registers are spread over the caller's
// and the slot loop's values go to the stack: -12%.
//
// kByStrain (untraced, colorMode 1): the turn's colour is counted at its start by colour byte, one
// entry for every byte (World::turnsByColour), and entries 1..7 are added into colourCount after
// the last turn, with no range test on the way (a record loaded from a file may hold any colour
// byte, and the entries of the others count whatever they count: nothing reads them).
template <bool kTraced, bool kByStrain>
[[gnu::noinline]] TurnsDone RunTurns(World& world) {
  Hooks& hooks = world.hooks;
  TurnsDone done;
  // Nothing in the loop changes the slicer, and it is raised, as the slice formula raises it,
  // only in a cycle that has a turn.
  if (NextLiveSlot(world, 1) <= slotCount && world.settings.slicer < 16) world.settings.slicer = 16;
  const uint16_t slicer = world.settings.slicer;
  const bool keyHook = hooks.keyWaiting != nullptr;
  std::array<int16_t, 256>& turnsByColour = world.turnsByColour;
  if constexpr (kByStrain) std::fill(turnsByColour.begin(), turnsByColour.begin() + 8, int16_t{0});
  TurnSettings turn;
  if constexpr (!kTraced) turn = TurnSettingsOf(world);

  const auto wordAt = [&world](int s) {
    return s <= slotCount ? static_cast<uint16_t>(PoolRead(world, world.cells[s].ip)) : uint16_t{0};
  };
  // The live slots after the next one are taken from a copy of their word of live bits, which
  // holds while the live slots do not change: aheadBits are the bits of word aheadWord above the
  // slot last taken.
  const uint64_t* liveWords = world.indexes.liveSlots.data();
  int aheadWord = 0;
  uint64_t aheadBits = 0;
  const auto takeAhead = [&]() {
    while (aheadBits == 0) {
      if (++aheadWord >= Indexes::slotBitWords) return slotCount + 1;
      aheadBits = liveWords[aheadWord];
    }
    const int s = (aheadWord << 6) + std::countr_zero(aheadBits);
    aheadBits &= aheadBits - 1;
    return s;
  };
  int slot = 0, next = 0;
  uint16_t expectedWord = 0, nextWord = 0;
  // NextLiveSlot answers slotCount + 1 for any start up to slotCount + 63.
  const auto lookUpFrom = [&](int from) {
    slot = NextLiveSlot(world, from);
    expectedWord = wordAt(slot);
    next = NextLiveSlot(world, slot + 1);
    nextWord = wordAt(next);
    aheadWord = std::min(next + 1, slotCount + 1) >> 6;
    aheadBits = next + 1 <= slotCount ? liveWords[aheadWord] & (~uint64_t{0} << ((next + 1) & 63)) : 0;
  };
  lookUpFrom(1);
  // Unsigned: the slot then fits the 16 bits that the turn takes it in, with nothing to convert.
  while (static_cast<unsigned>(slot) <= slotCount) {
    const uint32_t liveSlotChanges = world.indexes.liveSlotChanges;
    const int afterNext = takeAhead();
    const uint16_t afterNextWord = wordAt(afterNext);
    const uint32_t slice = SliceOf(world.cells[slot].length, slicer);
    if constexpr (!kTraced) {
      if constexpr (kByStrain) {
        int16_t& count = turnsByColour[world.cells[slot].color];
        count = static_cast<int16_t>(count + 1);
      }
      ExecuteSlice<kByStrain>(world, static_cast<uint16_t>(slot), slice, expectedWord, turn);
    } else {
      for (uint32_t k = 1; k <= slice; ++k) {
        hooks.beforeInstruction(hooks.traceContext, world, static_cast<uint16_t>(slot));
        ExecuteInstruction(world, static_cast<uint16_t>(slot), static_cast<uint16_t>(k));
        hooks.afterInstruction(hooks.traceContext, world, static_cast<uint16_t>(slot));
      }
    }
    if (world.counters.memSpace > world.settings.reaperThreshold) [[unlikely]] ReapWhileCrowded(world);
    if (hooks.quietKeyTests != 0) {
      --hooks.quietKeyTests;
    } else if (keyHook && hooks.keyWaiting(hooks.screenContext) && hooks.showPendingKey) {
      hooks.showPendingKey(hooks.screenContext, world);
    }
    done.highestSeen = static_cast<int16_t>(slot);
    const Cell& cell = world.cells[slot];
    if (world.indexes.liveSlotChanges == liveSlotChanges) [[likely]] {
      // The cell was live at its turn's start, and no live slot has changed since: it still is.
      done.held += cell.length + cell.daughterLength;
      slot = next;
      expectedWord = nextWord;
      next = afterNext;
      nextWord = afterNextWord;
    } else {
      if (cell.alive != 0) done.held += cell.length + cell.daughterLength;
      lookUpFrom(slot + 1);
    }
  }
  if constexpr (kByStrain) {
    std::array<int16_t, 7>& colourCount = world.counters.colourCount;
    for (int c = 1; c <= 7; ++c) colourCount[c - 1] = static_cast<int16_t>(colourCount[c - 1] + turnsByColour[c]);
  }
  return done;
}

[[gnu::noinline]] void RunOneCycle(World& world) {
  SimCounters& counters = world.counters;
  Hooks& hooks = world.hooks;
  world.reaperQueue.restored = false;
  counters.failedRequestSize = 0;
  counters.population = 0;
  counters.colourCount.fill(0);
  if (counters.highestSlot > slotCount) counters.highestSlot = slotCount;

  if (counters.cycleCount % buildQueueEveryCycles == 0) BuildReaperQueue(world);

  // Nothing in a cycle installs or removes the trace hooks, and only the operator's keys, handled
  // after the last turn, change the colour mode.
  const TurnsDone done = hooks.beforeInstruction != nullptr ? RunTurns<true, false>(world)
                         : world.settings.colorMode == 1 ? RunTurns<false, true>(world)
                                                         : RunTurns<false, false>(world);
  const int16_t highestSeen = done.highestSeen;
  const int32_t held = done.held;

  if (counters.instructionCount > instructionsPerBillion - 1) {
    counters.instructionBillions = Wrapping32(counters.instructionBillions, 1);
    counters.instructionCount -= instructionsPerBillion;
  }

  // highestSlot still holds the previous cycle's value, so the pool is declared extinct only after
  // a whole cycle has passed with no cell live.
  if (counters.highestSlot <= 0) {
    if (hooks.announceExtinction) hooks.announceExtinction(hooks.screenContext, world);
    counters.stopRequested = true;
  }

  counters.cycleCount = Wrapping32(counters.cycleCount, 1);
  counters.memSpace = held;
  counters.highestSlot = highestSeen;

  CosmicRay(world);

  if (hooks.serviceKeys) hooks.serviceKeys(hooks.screenContext, world);
  if (hooks.cycleEnded) hooks.cycleEnded(hooks.runContext, world);
  if constexpr (indexesValidatedEveryCycle) ValidateIndexes(world);
}

}  // namespace

uint16_t SliceSize(World& world, uint16_t slot) {
  if (world.settings.slicer < 16) world.settings.slicer = 16;
  return SliceOf(world.cells[slot].length, world.settings.slicer);
}

uint16_t BitMask(uint16_t n) { return static_cast<uint16_t>(1u << n); }

void RunCycles(World& world) {
  RebuildIndexes(world);
  world.counters.stopRequested = false;
  if (!world.reaperQueue.restored) BuildReaperQueue(world);
  do {
    RunOneCycle(world);
  } while (!world.counters.stopRequested);
}

}  // namespace poolsim::engine
