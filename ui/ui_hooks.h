// Connects the engine to the operator interface: the pool map's drawing, the pending-key mark, the
// keys and the animation at the end of every cycle, and the extinction notice.
#pragma once

#include "engine/world.h"
#include "ui/ui_state.h"

namespace poolsim::ui {

// Every hook of the ui, each with ui as its context; ui must outlive the world's use of them.
void InstallUiHooks(engine::World& world, UiState& ui);

// The cycle's end: the wait for the cycle's turn when the run is limited (run_pace.h), the key
// that waits (upper-cased; it turns the display back on first) or 255, the command keys, one step
// of the animation; then, when asked for, the end of the run once no key can come any more.
void ServiceKeys(engine::World& world, UiState& ui);
// The pool died out: the screen back on with the panel, and "Pool Extinct!" until a key.
void AnnounceExtinction(engine::World& world, UiState& ui);

}  // namespace poolsim::ui
