// The settings menu: every operator setting with its value, one change per choice, the colour
// options, and the way into the three text-mode viewers.
#pragma once

#include <string>

#include "engine/world.h"
#include "ui/ui_state.h"

namespace poolsim::ui {

// 0 Black, 1 Blue, 2 Green, 3 Cyan, 4 Red, 5 Purple, 6 Brown, 7 White; empty for other numbers.
std::string ColorName(int color);

// Called on the M key with the graphics screen up: closes it, runs the menu on the text screen
// until Q, then opens and rebuilds the graphics screen, so every change shows at once.
void SettingsMenu(engine::World& world, UiState& ui);

}  // namespace poolsim::ui
