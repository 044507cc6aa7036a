// Finding places in code: the nearest TEMP word whose register fields equal those of the
// searching instruction.
#pragma once

#include <algorithm>
#include <cstdint>

#include "engine/bit_scan.h"
#include "engine/indexes.h"
#include "engine/pool.h"
#include "engine/world.h"

namespace poolsim::engine {

constexpr uint16_t searchBoth = 0;
constexpr uint16_t searchBackward = 1;
constexpr uint16_t searchForward = 2;

// The position of the nearest match around the cell's ip (it may lie below 0 or above 31999);
// with none within reach, the ip itself, and the cell ages by one.
int32_t FindTemplate(World& world, uint16_t slot, uint16_t direction);

// The same, the search by the indexes in line at the caller (the instructions that search), so
// that a search costs no call; the search of a world without indexes and the report to a trace
// hook out of line.
int32_t PlainFindTemplateAndReport(World& world, uint16_t slot, uint16_t direction);
void ReportTemplateSearch(World& world, uint16_t slot, int32_t position);

namespace search_detail {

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

}  // namespace search_detail

[[gnu::always_inline]] inline int32_t FindTemplateInLine(World& world, uint16_t slot, uint16_t direction) {
  if (!world.indexes.built) [[unlikely]] return PlainFindTemplateAndReport(world, slot, direction);
  const int32_t position = search_detail::IndexedFindTemplate(world, slot, direction);
  if (world.hooks.cellEvent) [[unlikely]] ReportTemplateSearch(world, slot, position);
  return position;
}

}  // namespace poolsim::engine
