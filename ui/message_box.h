// The pop-up box in the middle of the graphics screen ("Paused!", "Pool Extinct!"): it waits for
// a key and then puts back exactly what it covered, whether or not the display is on.
#pragma once

#include <string>

#include "ui/ui_state.h"

namespace poolsim::ui {

void ShowMessageBox(UiState& ui, const std::string& message);

}  // namespace poolsim::ui
