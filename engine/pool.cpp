#include "engine/pool.h"

#include "engine/indexes.h"

namespace poolsim::engine {

void PoolWrite(World& world, int32_t address, int32_t value, int32_t writer) {
  const int32_t a = WrapAddress(address);
  if (writer >= 1 && world.settings.writeRestrict) {
    Cell& cell = world.cells[writer];
    // The area ends are 16-bit sums: genomes and daughter areas never wrap past 31999.
    const uint16_t ownEnd = static_cast<uint16_t>(cell.start + cell.length);
    const uint16_t daughterEnd = static_cast<uint16_t>(cell.daughterStart + cell.daughterLength);
    const bool inOwn = cell.start <= a && a < ownEnd;
    const bool inDaughter = cell.daughterLength > 0 && cell.daughterStart <= a && a < daughterEnd;
    if (!inOwn && !inDaughter) {
      AddAge(cell, 1);
      if (world.hooks.cellEvent) {
        world.hooks.cellEvent(world.hooks.traceContext, world,
                              CellEvent{CellEventKind::writeRefused, static_cast<uint16_t>(writer), a});
      }
      return;
    }
    if (inOwn) cell.flags |= flagMutant;
  }
  if (world.indexes.built) {
    PoolWordChanged(world, a, static_cast<uint16_t>(world.pool[a]), static_cast<uint16_t>(value));
  }
  world.pool[a] = static_cast<int16_t>(value);
  if (world.poolChanges.kept) NotePoolChange(world.poolChanges, a);
}

void PoolWriteRefused(World& world, int32_t a, uint16_t writer) {
  AddAge(world.cells[writer], 1);
  if (world.hooks.cellEvent) {
    world.hooks.cellEvent(world.hooks.traceContext, world, CellEvent{CellEventKind::writeRefused, writer, a});
  }
}

void TemplateWordsChanged(World& world, int32_t a, uint16_t before, uint16_t after) {
  PoolWordChanged(world, a, before, after);
}

}  // namespace poolsim::engine
