// The graphics screen as a whole: opening and closing it around the text screens, and rebuilding
// it from the current state. Nothing of the picture is trusted to survive a text screen: every
// return to graphics opens the screen afresh and rebuilds it.
#pragma once

#include "engine/world.h"
#include "ui/ui_state.h"

namespace poolsim::ui {

// Shows the graphics screen, cleared to black: screenShown and graphicsActive on, panelDrawn off.
void OpenGraphics(UiState& ui);
// Shows the text screen, cleared in light grey on black with the whole screen as its window, as
// a change of display mode leaves it; graphicsActive off.
void CloseGraphics(UiState& ui);

// Clears the screen and draws the three frames, the still splash picture, every live cell, the
// command bar and the status panel in full.
void RedrawScreen(engine::World& world, UiState& ui);

// After the C key: DisplayOff blacks out the screen and stops all drawing; DisplayOn turns it back
// on with a rebuild. Each does nothing when the display is already in its state.
void DisplayOn(engine::World& world, UiState& ui);
void DisplayOff(UiState& ui);

}  // namespace poolsim::ui
