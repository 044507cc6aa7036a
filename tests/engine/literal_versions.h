// The engine's step-by-step procedures exactly as they are defined, kept to check the faster
// methods of the engine against (property tests) and to time them side by side (the benchmark).
#pragma once

#include <algorithm>
#include <cstdint>
#include <utility>

#include "engine/instruction_word.h"
#include "engine/pool.h"
#include "engine/world.h"

namespace poolsim::literal {

// The reaper queue with the exchange age sort: pairs of whole records, every pair compared.
inline void BuildReaperQueue(engine::World& world) {
  engine::ReaperQueue& queue = world.reaperQueue;
  queue.count = 0;
  for (int slot = 1; slot <= engine::slotCount; ++slot) {
    if (world.cells[slot].alive != 0) queue.entries[++queue.count] = static_cast<uint16_t>(slot);
  }
  for (int i = 1; i <= queue.count; ++i) {
    for (int j = i; j <= queue.count; ++j) {
      engine::Cell& earlier = world.cells[queue.entries[i]];
      engine::Cell& later = world.cells[queue.entries[j]];
      if (earlier.age > later.age) std::swap(earlier, later);
    }
  }
}

// The template search pass by pass, reading the pool word by word.
inline int32_t FindTemplate(engine::World& world, uint16_t slot, uint16_t direction) {
  engine::Cell& cell = world.cells[slot];
  const int64_t p = cell.ip;
  const auto key = static_cast<uint16_t>(engine::PoolRead(world, cell.ip));
  const auto matches = [&](int64_t i) {
    const auto word = static_cast<uint16_t>(engine::PoolRead(world, static_cast<int32_t>(i)));
    return engine::OpcodeOf(word) == engine::TEMP && engine::FirstRegister(word) == engine::FirstRegister(key) &&
           engine::SecondRegister(word) == engine::SecondRegister(key);
  };
  const int64_t reach = world.settings.searchConstant
                            ? int64_t{world.settings.searchRange}
                            : int64_t{world.settings.searchRange} * int64_t{cell.length};
  int64_t low = p - reach;
  int64_t high = p + reach;
  if (direction == 1) high = p;
  if (direction == 2) low = p;
  int64_t best = engine::poolSize;
  bool haveFound = false;
  int64_t found = 0;
  // Positions 32000 or more behind could never be nearer than best, so the pass may stop there.
  for (int64_t i = p - 1; i > std::max(low, p - engine::poolSize) && !haveFound; --i) {
    if (matches(i) && p - i < best) {
      found = i;
      best = p - i;
      haveFound = true;
    }
  }
  if (high - p > best) high = p + best;
  bool forwardTaken = false;
  for (int64_t i = p + 1; i < high && !forwardTaken; ++i) {
    if (matches(i) && i - p < best) {
      found = i;
      best = i - p;
      haveFound = true;
      forwardTaken = true;
    }
  }
  if (haveFound) return static_cast<int32_t>(found);
  engine::AddAge(cell, 1);
  return cell.ip;
}

}  // namespace poolsim::literal
