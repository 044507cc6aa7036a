// The splash picture: read once at start-up from a text file of pixel colours, it sits at the right
// end of the command bar after every screen rebuild, and while the operator has switched the
// drawing off it bounces around the black screen, one step per cycle.
//
// The file: line 1 the width W, line 2 the height H, then W x H colours 0..15, one a line, column
// by column (the H values of the first column from top to bottom, then the next column). Each line
// holds one number; whatever follows the number after a blank is ignored. The picture is drawn
// with its top-left pixel at (1, 1) and the area (1, 1)-(64, 45) is captured, so a 64 x 45 picture
// is what the file is meant to hold.
#pragma once

#include <string>

#include "engine/world.h"
#include "ui/ui_state.h"

namespace poolsim::ui {

inline const std::string helixImageFile = "helix.img";
constexpr int helixWidth = 64;
constexpr int helixHeight = 45;

struct HelixLoadResult {
  std::string error;    // empty when loaded; else names the file, the line and the fault
  int errorNumber = 0;  // the system's error number when the file could not be read, else 0
};

// Draws the picture, captures ui.helixImage and puts the bounce at its start. On any fault the
// bounce and ui.helixImage are unchanged (the screen may hold part of the picture).
[[nodiscard]] HelixLoadResult LoadHelixImage(UiState& ui, const std::string& fileName = helixImageFile);

// One step of the bounce while the display is off; nothing while it is on. The random state is
// left exactly as it was found, so a run gives the same results with the display on or off.
void AnimateHelix(engine::World& world, UiState& ui);

}  // namespace poolsim::ui
