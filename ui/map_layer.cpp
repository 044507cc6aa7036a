#include "ui/map_layer.h"

#include <algorithm>
#include <cstring>

namespace poolsim::ui {
namespace {

constexpr int mapLeft = 138;
constexpr int mapTop = 1;
constexpr int rowPitch = 3;

}  // namespace

MapRect MapCellRect(int32_t address) {
  const int x = mapLeft + 2 * (address % mapColumns);
  const int y = mapTop + rowPitch * (address / mapColumns);
  return {x, y, x + 1, y + 1};
}

void NoteMapWords(MapLayer& layer, int32_t first, int32_t count, int color) {
  if (first < 0 || first >= engine::poolSize || count <= 0) return;
  const int32_t last = std::min(first + count, engine::poolSize) - 1;
  const auto noted = static_cast<uint8_t>(unpaintedMark | (static_cast<unsigned>(color) & 0x0Fu));
  std::memset(layer.unpainted.data() + first, noted, static_cast<size_t>(last - first + 1));
  layer.first = std::min(layer.first, first);
  layer.last = std::max(layer.last, last);
}

void PaintMapLayer(MapLayer& layer, Framebuffer& framebuffer) {
  for (int32_t address = layer.first; address <= layer.last; ++address) {
    uint8_t& noted = layer.unpainted[static_cast<size_t>(address)];
    if (noted == 0) continue;
    const auto color = static_cast<uint8_t>(noted & 0x0Fu);
    noted = 0;
    const MapRect rect = MapCellRect(address);
    uint8_t* top = framebuffer.pixels.data() + static_cast<size_t>(rect.y1) * screenWidth + rect.x1;
    top[0] = color;
    top[1] = color;
    top[screenWidth] = color;
    top[screenWidth + 1] = color;
  }
  layer.first = engine::poolSize;
  layer.last = -1;
}

void DropMapLayer(MapLayer& layer) {
  if (layer.first <= layer.last) {
    std::memset(layer.unpainted.data() + layer.first, 0, static_cast<size_t>(layer.last - layer.first + 1));
  }
  layer.first = engine::poolSize;
  layer.last = -1;
}

}  // namespace poolsim::ui
