// Template search. Positions run along an unbounded line around the ip, read circularly through
// PoolRead, and distances are measured along that line; a distance of 32000 would come back to
// the key's own word, so nothing that far away ever counts. Once the world's indexes are built,
// the search reads the positions of the TEMP words of the key's register pair from them
// (template_search.h, in line at the instructions that search); here is the search without them.
#include "engine/template_search.h"

#include <algorithm>

#include "engine/indexes.h"
#include "engine/instruction_word.h"
#include "engine/pool.h"

namespace poolsim::engine {
namespace {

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

}  // namespace

int32_t FindTemplate(World& world, uint16_t slot, uint16_t direction) { return FindTemplateInLine(world, slot, direction); }

[[gnu::noinline]] int32_t PlainFindTemplateAndReport(World& world, uint16_t slot, uint16_t direction) {
  const int32_t position = PlainFindTemplate(world, slot, direction);
  if (world.hooks.cellEvent) ReportTemplateSearch(world, slot, position);
  return position;
}

[[gnu::noinline]] void ReportTemplateSearch(World& world, uint16_t slot, int32_t position) {
  // A match is never the key's own word, so the ip itself means that nothing was found.
  const bool found = position != world.cells[slot].ip;
  world.hooks.cellEvent(
      world.hooks.traceContext, world,
      CellEvent{found ? CellEventKind::templateFound : CellEventKind::templateNotFound, slot, found ? position : 0});
}

}  // namespace poolsim::engine
