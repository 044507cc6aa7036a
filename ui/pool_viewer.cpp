// The pool viewer lists 23 consecutive pool words from a first address that the cursor keys move
// between 0 and the last full page. A line's colour tells whose the word is: the bright shade of
// the owning cell's colour, dark grey inside a daughter area, black where no cell holds it.
#include "ui/pool_viewer.h"

#include <algorithm>

#include "common/keyboard_queue.h"
#include "engine/pool.h"
#include "ui/command_keys.h"
#include "ui/viewer_layout.h"

namespace poolsim::ui {
namespace {

constexpr int pageRows = 23;
constexpr int32_t lastTop = engine::poolSize - pageRows;  // the last page ends at 31999
constexpr uint8_t freeWordColor = 0;
constexpr uint8_t daughterAreaColor = 8;

bool Inside(int32_t address, int32_t first, int32_t length) { return first <= address && address < first + length; }

// Slots up to highestSlot, live or not: a free slot keeps its last areas until it is reused, so
// the words of a cell that died are still shown as its own. Where areas overlap the higher slot
// wins.
uint8_t OwnerColor(const engine::World& world, int32_t address) {
  uint8_t color = freeWordColor;
  const int lastSlot = std::min<int>(world.counters.highestSlot, engine::slotCount);
  for (int slot = 1; slot <= lastSlot; ++slot) {
    const engine::Cell& cell = engine::CellAt(world, slot);
    if (Inside(address, cell.start, cell.length)) color = static_cast<uint8_t>(cell.color + 8);
    if (cell.daughterLength > 0 && Inside(address, cell.daughterStart, cell.daughterLength)) color = daughterAreaColor;
  }
  return color;
}

void DrawListing(const engine::World& world, TextScreen& text, int32_t top) {
  SelectWindow(text, listingWindow);
  for (int row = 1; row <= pageRows; ++row) {
    const int32_t address = top + row - 1;
    MoveCursor(text, 1, row);
    SetTextColor(text, OwnerColor(world, address));
    WriteText(text, WordListingLine(address, static_cast<uint16_t>(engine::PoolRead(world, address))));
  }
  SetTextColor(text, listingWindow.textColor);
}

// The new first address for a scan code; the same address for keys that do not move.
int32_t MovedTop(int32_t top, uint8_t scanCode) {
  switch (scanCode) {
    case common::scanUp: top -= 1; break;
    case common::scanDown: top += 1; break;
    case common::scanPgUp: top -= pageRows; break;
    case common::scanPgDn: top += pageRows; break;
    case common::scanHome: top -= 1000; break;
    case common::scanEnd: top += 1000; break;
    default: return top;
  }
  return std::clamp(top, int32_t{0}, lastTop);
}

}  // namespace

void PoolViewer(const engine::World& world, Screen& screen, int16_t firstAddress) {
  TextScreen& text = screen.text;
  DrawViewerFrames(text);
  SelectAndClear(text, rightPaneWindow);
  WriteLineEnd(text);
  SelectAndClear(text, listingWindow);

  int32_t top = std::clamp(int32_t{firstAddress}, int32_t{0}, lastTop);
  bool listingWanted = true;
  for (;;) {
    if (listingWanted) {
      DrawListing(world, text, top);
      listingWanted = false;
    }
    // Nothing changes until a key comes, so the viewer waits for one instead of polling.
    const uint8_t key = UpperCaseKey(ReadKey(screen));
    if (key == 0) {
      top = MovedTop(top, ReadKey(screen));
      listingWanted = true;
      continue;
    }
    if (key == 'Q') break;
  }
  LeaveTextScreen(screen);
}

}  // namespace poolsim::ui
