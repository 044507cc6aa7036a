// Template search. Positions run along an unbounded line around the ip, read circularly through
// PoolRead, and distances are measured along that line; a distance of 32000 would come back to
// the key's own word, so nothing that far away ever counts. Once the world's indexes are built,
// the search reads the positions of the TEMP words of the key's register pair from them.
#include "engine/template_search.h"

#include <algorithm>

#include "engine/indexes.h"
#include "engine/instruction_word.h"
#include "engine/pool.h"

namespace poolsim::engine {
namespace {

// The nearest set bit behind word q (q - 1, q - 2, ..., circularly) at a distance of at most
// reach, which is below 32000; 0 when there is none.
[[gnu::always_inline]] inline int32_t NearestBehind(const uint64_t* bits, int32_t q, int32_t reach) {
  if (reach <= 0) return 0;
  int x = LastSetBit(bits, std::max(0, q - reach), q - 1);
  if (x >= 0) return q - x;
  if (reach <= q) return 0;
  x = LastSetBit(bits, poolSize - (reach - q), poolSize - 1);
  return x >= 0 ? q + poolSize - x : 0;
}

// The same ahead of q.
[[gnu::always_inline]] inline int32_t NearestAhead(const uint64_t* bits, int32_t q, int32_t reach) {
  if (reach <= 0) return 0;
  int x = FirstSetBit(bits, q + 1, std::min(poolSize - 1, q + reach));
  if (x >= 0) return x - q;
  if (q + reach < poolSize) return 0;
  x = FirstSetBit(bits, 0, q + reach - poolSize);
  return x >= 0 ? x + poolSize - q : 0;
}

// The passes word by word, for a world whose indexes have not been built.
int32_t PlainFindTemplate(World& world, uint16_t slot, uint16_t direction) {
  Cell& cell = world.cells[slot];
  const int64_t p = cell.ip;
  const uint16_t key = static_cast<uint16_t>(PoolRead(world, cell.ip));
  const int keyFirst = FirstRegister(key);
  const int keySecond = SecondRegister(key);
  // Every position looked at lies within 32000 of the ip, so it fits PoolRead's 32-bit address.
  const auto matches = [&](int64_t position) {
    const uint16_t word = static_cast<uint16_t>(PoolRead(world, static_cast<int32_t>(position)));
    return OpcodeOf(word) == TEMP && FirstRegister(word) == keyFirst && SecondRegister(word) == keySecond;
  };

  // In multiplier mode the reach is the range times the unsigned length, a 32-bit product.
  const int64_t reach = world.settings.searchConstant
                            ? int64_t{world.settings.searchRange}
                            : int64_t{world.settings.searchRange * static_cast<int32_t>(cell.length)};
  int64_t low = p - reach;
  int64_t high = p + reach;
  if (direction == searchBackward) high = p;
  if (direction == searchForward) low = p;

  int64_t best = poolSize;
  int64_t found = 0;
  bool haveFound = false;

  // Stops at the nearest backward match; positions 32000 or more away could never beat best.
  const int64_t backwardEnd = std::max(low, p - poolSize);
  for (int64_t i = p - 1; i > backwardEnd && !haveFound; --i) {
    if (matches(i) && p - i < best) {
      found = i;
      best = p - i;
      haveFound = true;
    }
  }

  // The forward pass never looks as far as a backward match: at equal distance the backward wins.
  if (high - p > best) high = p + best;
  for (int64_t i = p + 1; i < high; ++i) {
    if (matches(i) && i - p < best) {
      found = i;
      best = i - p;
      haveFound = true;
      break;
    }
  }

  if (haveFound) return static_cast<int32_t>(found);
  AddAge(cell, 1);
  return cell.ip;
}

// Both passes read the index of the key's register pair instead of the pool, a machine word of
// positions at a time. The distances they may look at are those of the passes word by word:
// behind, below the reach and below 32000; ahead, below the reach and below the distance of the
// match found behind, so that the nearer match wins and the one behind wins a tie.
[[gnu::always_inline]] inline int32_t IndexedFindTemplate(World& world, uint16_t slot, uint16_t direction) {
  Cell& cell = world.cells[slot];
  const int64_t p = cell.ip;
  const auto key = static_cast<uint16_t>(PoolRead(world, cell.ip));
  const uint64_t* bits = world.indexes.templateWords[TemplatePair(key)].data();
  const int64_t reach = world.settings.searchConstant
                            ? int64_t{world.settings.searchRange}
                            : int64_t{world.settings.searchRange * static_cast<int32_t>(cell.length)};
  const int32_t q = WrapAddress(cell.ip);

  const int64_t behindReach = direction == searchForward ? 0 : std::min<int64_t>(reach, poolSize) - 1;
  const int32_t behind = NearestBehind(bits, q, static_cast<int32_t>(behindReach));
  const int64_t best = behind != 0 ? behind : poolSize;
  const int64_t aheadReach = direction == searchBackward ? 0 : std::min(reach, best) - 1;
  const int32_t ahead = NearestAhead(bits, q, static_cast<int32_t>(aheadReach));

  if (ahead != 0) return static_cast<int32_t>(p + ahead);
  if (behind != 0) return static_cast<int32_t>(p - behind);
  AddAge(cell, 1);
  return cell.ip;
}

[[gnu::noinline]] void ReportSearch(World& world, uint16_t slot, int32_t position) {
  // A match is never the key's own word, so the ip itself means that nothing was found.
  const bool found = position != world.cells[slot].ip;
  world.hooks.cellEvent(
      world.hooks.traceContext, world,
      CellEvent{found ? CellEventKind::templateFound : CellEventKind::templateNotFound, slot, found ? position : 0});
}

[[gnu::noinline]] int32_t PlainSearch(World& world, uint16_t slot, uint16_t direction) {
  return PlainFindTemplate(world, slot, direction);
}

}  // namespace

// The indexed search in line, the rest out of it: one call of a search costs one entry and exit.
int32_t FindTemplate(World& world, uint16_t slot, uint16_t direction) {
  const int32_t position =
      world.indexes.built ? IndexedFindTemplate(world, slot, direction) : PlainSearch(world, slot, direction);
  if (world.hooks.cellEvent) [[unlikely]] ReportSearch(world, slot, position);
  return position;
}

}  // namespace poolsim::engine
