// Small worlds for the engine tests, and a recorder of the engine's calls to the pool map and
// the gene bank, in the order they were made.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "engine/world.h"

namespace poolsim::engine_test {

using engine::Cell;
using engine::World;

struct HookCall {
  std::string what;  // "draw", "erase" or "bank"
  uint16_t slot = 0;
  uint16_t part = 0;  // erase only
  bool operator==(const HookCall&) const = default;
};

struct HookRecorder {
  std::vector<HookCall> calls;

  void Install(World& world) {
    world.hooks.drawContext = this;
    world.hooks.bankContext = this;
    world.hooks.drawCell = [](void* context, World&, uint16_t slot) {
      static_cast<HookRecorder*>(context)->calls.push_back({"draw", slot, 0});
    };
    world.hooks.eraseCell = [](void* context, World&, uint16_t slot, uint16_t part) {
      static_cast<HookRecorder*>(context)->calls.push_back({"erase", slot, part});
    };
    world.hooks.bankCell = [](void* context, World&, uint16_t slot) {
      static_cast<HookRecorder*>(context)->calls.push_back({"bank", slot, 0});
    };
  }

  int Count(const std::string& what) const {
    int n = 0;
    for (const HookCall& call : calls) n += call.what == what ? 1 : 0;
    return n;
  }
};

inline std::unique_ptr<World> EmptyWorld() {
  auto world = std::make_unique<World>();
  world->counters.highestSlot = 0;
  world->counters.memSpace = 0;
  return world;
}

// A live cell in the slot; raises highestSlot and memSpace as a birth would.
inline Cell& PlaceCell(World& world, int slot, uint16_t start, uint16_t length, int32_t age = 0) {
  Cell& cell = world.cells[slot];
  cell = Cell{};
  cell.start = start;
  cell.length = length;
  cell.ip = start;
  cell.alive = 1;
  cell.color = 1;
  cell.age = age;
  if (slot > world.counters.highestSlot) world.counters.highestSlot = static_cast<int16_t>(slot);
  world.counters.memSpace += length;
  return cell;
}

inline void WriteWords(World& world, int32_t address, std::initializer_list<uint16_t> words) {
  for (uint16_t word : words) world.pool[address++] = static_cast<int16_t>(word);
}

}  // namespace poolsim::engine_test
