// What the operator interface keeps beside the World: the screen services and the two pictures
// that must survive a trip through the text screens. One UiState is the context of every ui hook
// the engine calls.
#pragma once

#include "ui/framebuffer.h"
#include "ui/run_pace.h"
#include "ui/screen.h"

namespace poolsim::ui {

// Large (the screen holds the whole framebuffer): keep it on the heap.
struct UiState {
  Screen screen;      // framebuffer, text screen, keyboard, clock and backend
  Image helixImage;   // the splash picture captured at start-up, 64 x 45, drawn by every rebuild
  Image boxSaveArea;  // the pixels under the message box while it is up
  bool stopWhenKeysUsedUp = false;  // a key script ends the run as Q does once it is used up
  uint32_t* quietKeyTests = nullptr;  // the cycle's count of key tests it answers itself
  RunPace pace;                       // the limit of cycles a second and the rate shown
};

}  // namespace poolsim::ui
