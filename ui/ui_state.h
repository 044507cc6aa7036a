// What the operator interface keeps beside the World: the screen services, the state of the
// graphics screen and of the splash picture's bounce, and the two pictures that must survive a
// trip through the text screens. None of it is the simulation's: a run computes the same whatever
// is shown. One UiState is the context of every ui hook the engine calls.
#pragma once

#include <cstdint>

#include "ui/framebuffer.h"
#include "ui/run_pace.h"
#include "ui/screen.h"

namespace poolsim::ui {

// The state of the graphics screen, read by every drawing operation.
struct ScreenFlags {
  bool screenShown = false;     // the screen shows the pool (false after the C key)
  bool graphicsActive = false;  // the graphics mode is open (false while a text screen is up)
  bool panelDrawn = false;      // the status panel's fixed labels are on screen
};

// The splash picture's bounce while the display is off.
struct HelixMotion {
  int16_t helixX = 320;  // top-left corner of the moving picture
  int16_t helixY = 200;
  int16_t helixDX = 5;  // step per cycle
  int16_t helixDY = 5;
};

// Large (the screen holds the whole framebuffer): keep it on the heap.
struct UiState {
  Screen screen;  // framebuffer, text screen, keyboard, clock and backend
  ScreenFlags screenFlags;
  HelixMotion helix;
  Image helixImage;                   // the splash picture captured at start-up, 64 x 45, drawn by every rebuild
  Image boxSaveArea;                  // the pixels under the message box while it is up
  bool stopWhenKeysUsedUp = false;    // a key script ends the run as Q does once it is used up
  uint32_t* quietKeyTests = nullptr;  // the cycle's count of key tests it answers itself
  RunPace pace;                       // the limit of cycles a second and the rate shown
};

}  // namespace poolsim::ui
