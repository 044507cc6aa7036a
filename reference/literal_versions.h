// The engine's step-by-step procedures exactly as they are defined, kept to check the faster
// methods of the engine against (property tests) and to time them side by side (the benchmark).
#pragma once

#include <algorithm>
#include <cstdint>
#include <utility>

#include "engine/reaper.h"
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
  const int64_t reach = world.settings.searchConstant ? int64_t{world.settings.searchRange}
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

// The daughter allocator: every candidate tested against the cells in slot order, each obstacle
// met moving the candidate past it and starting the scan of cells over.
inline bool CandidateFits(engine::World& world, int32_t& pos, int32_t size) {
  const int lastSlot = std::min<int>(world.counters.highestSlot, engine::slotCount);
  for (int j = 1; j <= lastSlot; ++j) {
    engine::Cell& d = world.cells[j];
    if (d.length == 0) engine::KillCell(world, static_cast<uint16_t>(j));
    if (d.alive == 0) continue;
    bool fits = true;
    const int32_t s = d.start;
    const int32_t e = int32_t{d.start} + d.length - 1;
    if ((s <= pos && pos <= e) || (pos <= e && e < pos + size)) {
      fits = false;
      if (e + 1 > pos) pos = e + 1;
    } else if (pos <= s && s < pos + size) {
      if (e + 1 > pos) pos = e + 1;
      return false;
    }
    if (d.daughterLength > 0) {
      const int32_t f = d.daughterStart;
      const int32_t l = int32_t{d.daughterStart} + d.daughterLength - 1;
      if ((f <= pos && pos <= l) || (pos <= l && l < pos + size) || (pos <= f && f < pos + size)) {
        fits = false;
        if (l + 1 > pos) pos = l + 1;
      }
    }
    if (!fits) return false;
  }
  return true;
}

inline void AllocateDaughter(engine::World& world, uint16_t slot, int16_t& size) {
  engine::Cell& c = world.cells[slot];
  engine::SimCounters& counters = world.counters;
  if (slot >= 1 && size > static_cast<uint16_t>(3 * c.length)) {
    size = static_cast<int16_t>(static_cast<uint16_t>(3 * c.length));
    engine::AddAge(c, 2);
  }
  if (size > 4096) size = 4096;
  if (size <= 2) {
    engine::AddAge(c, 1);
    size = static_cast<int16_t>(c.daughterStart);
    return;
  }
  if (counters.allocStart >= 31998 - size) counters.allocStart = 0;
  int32_t pos = counters.allocStart;
  const int32_t startPos = pos;
  bool wrapped = false;
  int tries = 0;
  if (world.hooks.eraseCell) world.hooks.eraseCell(world.hooks.drawContext, world, slot, 2);
  c.daughterStart = 0;
  c.daughterLength = 0;
  bool found = false;
  if (counters.failedRequestSize == 0 || counters.failedRequestSize > size) {
    while (!found && (pos <= startPos || !wrapped) && int64_t{32000} - counters.memSpace >= int64_t{3} * size &&
           tries < 3) {
      if (CandidateFits(world, pos, size)) {
        c.daughterStart = static_cast<uint16_t>(pos);
        c.daughterLength = static_cast<uint16_t>(size);
        if (world.hooks.drawCell) world.hooks.drawCell(world.hooks.drawContext, world, slot);
        counters.allocStart = pos + size;
        found = true;
      } else {
        ++pos;
        if (pos > 31998 - size) {
          pos = 0;
          wrapped = true;
          ++tries;
        }
      }
    }
  }
  if (found) {
    counters.memSpace = engine::Wrapping32(counters.memSpace, size);
    size = static_cast<int16_t>(pos - c.start);
  } else {
    counters.failedRequestSize = size;
    size = 32767;
  }
}

}  // namespace poolsim::literal
