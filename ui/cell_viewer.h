// The cell viewer: one live cell's record beside a scrollable listing of its genome, with keys to
// flip through the live cells and to bank the one shown.
#pragma once

#include <cstdint>

#include "engine/world.h"
#include "ui/screen.h"

namespace poolsim::ui {

// Shows startSlot, or the first live slot above it, until Q. Returns at once when no cell is
// alive. The caller has closed the graphics screen and rebuilds it afterwards. Leaves the text
// screen cleared in light grey on black and the keyboard empty.
void CellViewer(engine::World& world, Screen& screen, int16_t startSlot);

}  // namespace poolsim::ui
