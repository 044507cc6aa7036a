// The status panel: the column of labelled counters and settings at the left of the graphics
// screen, inside the frame (0, 0)-(137, 479). It is drawn in two layers: the first call after a
// rebuild (panelDrawn false) draws the labels and every value, later calls only the values that
// change while the run goes on. Settings outside that second layer change only in the settings
// menu, whose exit rebuilds the whole screen.
#pragma once

#include <cstdint>
#include <string>

#include "engine/world.h"
#include "ui/ui_state.h"

namespace poolsim::ui {

void DrawStatusPanel(const engine::World& world, UiState& ui);

// The text at (x, y), left/top, over a black bar one pixel wider and higher than the text, so a
// value that got shorter leaves no stale digit behind. Nothing while the screen is off or closed.
void DrawField(UiState& ui, int16_t x, int16_t y, const std::string& text, uint8_t colour);

}  // namespace poolsim::ui
