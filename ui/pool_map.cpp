#include "ui/pool_map.h"

namespace poolsim::ui {
namespace {

constexpr uint8_t daughterColor = 8;
constexpr uint8_t sizeModeEndColor = 14;
constexpr uint8_t plainColor = 7;

bool MapShown(const UiState& ui) { return ui.screenFlags.screenShown && ui.screenFlags.graphicsActive; }

struct GenomeColors {
  int inner = plainColor;
  int ends = plainColor;
};

GenomeColors ColorsOf(const engine::World& world, const engine::Cell& cell) {
  GenomeColors colors;
  if (world.settings.colorMode == 1) {
    colors.inner = cell.color;
    colors.ends = cell.color + 8;
  } else if (world.settings.colorMode == 2) {
    // The last of the six entries equal to the length wins; the signed entry and the unsigned
    // length are compared as numbers, so -1 never matches 65535.
    for (int j = 1; j <= 6; ++j) {
      if (int32_t{world.settings.sizeThreshold[j - 1]} == int32_t{cell.length}) colors.inner = j;
    }
    colors.ends = sizeModeEndColor;
  }
  return colors;
}

}  // namespace

void DrawCell(const engine::World& world, UiState& ui, uint16_t slot) {
  if (!MapShown(ui)) return;
  const engine::Cell& cell = world.cells[slot];
  MapLayer& map = ui.screen.poolMap;
  if (cell.length > 0) {
    const GenomeColors colors = ColorsOf(world, cell);
    const int32_t first = cell.start;
    const int32_t last = first + cell.length - 1;
    NoteMapWords(map, first, 1, colors.ends);
    if (last > first + 1) NoteMapWords(map, first + 1, last - first - 1, colors.inner);
    if (last > first) NoteMapWords(map, last, 1, colors.ends);
  }
  if (cell.daughterLength > 0) NoteMapWords(map, cell.daughterStart, cell.daughterLength, daughterColor);
}

void EraseCell(const engine::World& world, UiState& ui, uint16_t slot, uint16_t part) {
  if (!MapShown(ui)) return;
  const engine::Cell& cell = world.cells[slot];
  MapLayer& map = ui.screen.poolMap;
  if ((part == 0 || part == 1) && cell.length > 0) NoteMapWords(map, cell.start, cell.length, 0);
  if ((part == 0 || part == 2) && cell.daughterLength > 0) {
    NoteMapWords(map, cell.daughterStart, cell.daughterLength, 0);
  }
}

void InstallPoolMapHooks(engine::World& world, UiState& ui) {
  // The lambdas capture nothing and find ui through this raw pointer, so ui must outlive every
  // hook call.
  world.hooks.drawContext = &ui;
  world.hooks.drawCell = [](void* context, engine::World& w, uint16_t slot) {
    DrawCell(w, *static_cast<UiState*>(context), slot);
  };
  world.hooks.eraseCell = [](void* context, engine::World& w, uint16_t slot, uint16_t part) {
    EraseCell(w, *static_cast<UiState*>(context), slot, part);
  };
}

}  // namespace poolsim::ui
