// The close button of a desktop window, as the window manager passes it on.
#pragma once

#include <string>

namespace poolsim::testing {

// Sends the window the request a window manager sends when its close button is pressed (the
// WM_DELETE_WINDOW message of the WM_PROTOCOLS the window takes part in). A private X server has
// no window manager, and xdotool's windowclose and windowkill destroy the window or its client
// instead of asking. False when the display or the window cannot be reached.
bool AskWindowToClose(const std::string& display, unsigned long window);

}  // namespace poolsim::testing
