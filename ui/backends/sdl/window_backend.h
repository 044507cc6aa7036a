// The window display: the screens shown in a desktop window through SDL, keys read from it.
//
// Everything SDL does happens on a display thread of its own, which owns the window, pumps its
// events and draws. The program's thread only hands it a copy of the picture (Present, a memory
// copy) and picks up the keys it has translated (Poll), so showing the pool costs the simulation
// next to nothing and the window answers the desktop even while a long cycle runs. Keys enter the
// program's queue only at a Poll or a wait, as with every display.
//
// The 640x480 graphics screen is scaled by the largest whole factor that fits the desktop; the
// 80x25 text screen is drawn with the 8x16 font as 640x400, centred in the same picture. Closing
// the window ends the run as the Q key does; a prompt that waits after that finds the input ended.
// The window's title is the run's status line (Screen::statusLine), "poolsim" until it has one.
#pragma once

#include <memory>
#include <string>

#include "ui/backend.h"

namespace poolsim::ui {

enum class WindowFailure {
  none,
  driver,  // the video system could not be started (no display to talk to)
  window,  // the system runs but the window or its renderer could not be made
};

struct WindowOpening {
  std::unique_ptr<Backend> backend;  // null on failure
  WindowFailure failure = WindowFailure::none;
  std::string reason;  // on failure, the video system's description of it
};

// Opens the window (shown black until the first Present). Safe to call without a display: the
// failure comes back in the result. interrupted, when given, tells (not 0) that a signal asks the
// run to end: a wait for a key then ends as a closed window ends it, since no key may ever come.
[[nodiscard]] WindowOpening OpenWindowBackend(int (*interrupted)() = nullptr);

}  // namespace poolsim::ui
