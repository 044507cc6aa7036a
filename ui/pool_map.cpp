#include "ui/pool_map.h"

namespace poolsim::ui {
namespace {

constexpr int mapLeft = 138;
constexpr int mapTop = 1;
constexpr int rowPitch = 3;
constexpr uint8_t daughterColor = 8;
constexpr uint8_t sizeModeEndColor = 14;
constexpr uint8_t plainColor = 7;

bool MapShown(const engine::World& world) { return world.screen.screenShown && world.screen.graphicsActive; }

// Paints the words first..first+count-1. Only pool addresses are drawn: a damaged record naming
// words beyond the pool would otherwise paint over the frames and the command bar below the map.
void PaintRun(Framebuffer& framebuffer, int32_t first, int32_t count) {
  for (int32_t address = first; address < first + count && address < engine::poolSize; ++address) {
    const MapRect rect = MapCellRect(address);
    DrawRectangle(framebuffer, rect.x1, rect.y1, rect.x2, rect.y2);
  }
}

struct GenomeColors {
  uint8_t inner = plainColor;
  uint8_t ends = plainColor;
};

GenomeColors ColorsOf(const engine::World& world, const engine::Cell& cell) {
  GenomeColors colors;
  if (world.settings.colorMode == 1) {
    colors.inner = cell.color;
    colors.ends = static_cast<uint8_t>(cell.color + 8);
  } else if (world.settings.colorMode == 2) {
    // The last of the six entries equal to the length wins; the signed entry and the unsigned
    // length are compared as numbers, so -1 never matches 65535.
    for (int j = 1; j <= 6; ++j) {
      if (int32_t{world.settings.sizeThreshold[j - 1]} == int32_t{cell.length}) colors.inner = static_cast<uint8_t>(j);
    }
    colors.ends = sizeModeEndColor;
  }
  return colors;
}

}  // namespace

MapRect MapCellRect(int32_t address) {
  const int x = mapLeft + 2 * (address % mapColumns);
  const int y = mapTop + rowPitch * (address / mapColumns);
  return {x, y, x + 1, y + 1};
}

void DrawCell(const engine::World& world, UiState& ui, uint16_t slot) {
  if (!MapShown(world)) return;
  const engine::Cell& cell = world.cells[slot];
  Framebuffer& framebuffer = ui.screen.framebuffer;
  if (cell.length > 0) {
    const GenomeColors colors = ColorsOf(world, cell);
    const int32_t first = cell.start;
    const int32_t last = first + cell.length - 1;
    SetColor(framebuffer, colors.ends);
    PaintRun(framebuffer, first, 1);
    if (last > first + 1) {
      SetColor(framebuffer, colors.inner);
      PaintRun(framebuffer, first + 1, last - first - 1);
    }
    if (last > first) {
      SetColor(framebuffer, colors.ends);
      PaintRun(framebuffer, last, 1);
    }
  }
  if (cell.daughterLength > 0) {
    SetColor(framebuffer, daughterColor);
    PaintRun(framebuffer, cell.daughterStart, cell.daughterLength);
  }
}

void EraseCell(const engine::World& world, UiState& ui, uint16_t slot, uint16_t part) {
  if (!MapShown(world)) return;
  const engine::Cell& cell = world.cells[slot];
  Framebuffer& framebuffer = ui.screen.framebuffer;
  SetColor(framebuffer, 0);
  if ((part == 0 || part == 1) && cell.length > 0) PaintRun(framebuffer, cell.start, cell.length);
  if ((part == 0 || part == 2) && cell.daughterLength > 0) PaintRun(framebuffer, cell.daughterStart, cell.daughterLength);
}

void InstallPoolMapHooks(engine::World& world, UiState& ui) {
  world.hooks.drawContext = &ui;
  world.hooks.drawCell = [](void* context, engine::World& w, uint16_t slot) {
    DrawCell(w, *static_cast<UiState*>(context), slot);
  };
  world.hooks.eraseCell = [](void* context, engine::World& w, uint16_t slot, uint16_t part) {
    EraseCell(w, *static_cast<UiState*>(context), slot, part);
  };
}

}  // namespace poolsim::ui
