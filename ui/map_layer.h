// Where the pool map lies on the graphics screen, and the colours its drawing has decided but not
// yet put into the framebuffer.
//
// The engine draws and erases cells at every grant, division and death, thousands of times a
// second, and a run without a display never looks at the map. So DrawCell and EraseCell only note
// each word's new colour in a MapLayer, one byte a pool word, and PaintMapLayer puts the noted
// words into the framebuffer when a picture is needed. A word painted late shows what it would have
// shown when painted at once, as long as nothing else reads or writes the map's pixels meanwhile:
// everything that does (a backend that shows the screen, writing it as PNG, the message box, the
// splash picture) paints first, and what clears the whole screen drops the notes instead. A run
// without a display thus paints only for the pictures it writes, and a window or a terminal at
// its frame rate.
#pragma once

#include <array>
#include <cstdint>

#include "engine/world.h"
#include "ui/framebuffer.h"

namespace poolsim::ui {

constexpr int mapColumns = 250;  // pool words a map row
constexpr int mapRows = engine::poolSize / mapColumns;
static_assert(mapColumns * mapRows == engine::poolSize);

// Both corners included.
struct MapRect {
  int x1 = 0;
  int y1 = 0;
  int x2 = 0;
  int y2 = 0;
};

// The block of pool address 0..31999; rows are 3 pixels apart, so a black line parts them.
MapRect MapCellRect(int32_t address);

struct MapLayer {
  // Per pool word: 0 while its block shows the colour last decided for it, else unpaintedMark
  // with that colour in the low four bits.
  std::array<uint8_t, engine::poolSize> unpainted{};
  int32_t first = engine::poolSize;  // the noted words all lie in first..last
  int32_t last = -1;
};

constexpr uint8_t unpaintedMark = 0x10;

// Notes the colour (taken modulo 16) of the words first..first+count-1 that lie in the pool; a
// damaged record naming words past the pool's end must not reach the frames below the map.
void NoteMapWords(MapLayer& layer, int32_t first, int32_t count, int color);
// Paints every noted word's block and forgets the notes; nothing else of the framebuffer (the
// drawing colour, the texts) changes.
void PaintMapLayer(MapLayer& layer, Framebuffer& framebuffer);
// Forgets the notes unpainted, for a framebuffer that is being cleared as a whole.
void DropMapLayer(MapLayer& layer);

}  // namespace poolsim::ui
