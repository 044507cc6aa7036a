#include "ui/ui_hooks.h"

#include "ui/command_keys.h"
#include "ui/graphics_screen.h"
#include "ui/message_box.h"
#include "ui/pool_map.h"
#include "ui/run_pace.h"
#include "ui/splash.h"
#include "ui/status_panel.h"

namespace poolsim::ui {
namespace {

UiState& UiOf(void* context) { return *static_cast<UiState*>(context); }

}  // namespace

void ServiceKeys(engine::World& world, UiState& ui) {
  PaceCycle(world, ui);
  uint8_t key = common::noKey;
  if (KeyWaiting(ui.screen)) {
    key = TakeCommandKey(ui.screen);
    DisplayOn(world, ui);
  }
  HandleKeys(world, ui, key);
  AnimateHelix(world, ui);
  if (ui.stopWhenKeysUsedUp && KeysUsedUp(ui.screen)) world.counters.stopRequested = true;
  // Keys may be left in the queue, and the cycle count moves on: the next test asks again.
  if (ui.quietKeyTests != nullptr) *ui.quietKeyTests = 0;
}

void AnnounceExtinction(engine::World& world, UiState& ui) {
  // Has to come first, as DrawStatusPanel draws nothing while the screen is off.
  DisplayOn(world, ui);
  DrawStatusPanel(world, ui);
  ShowMessageBox(ui, "Pool Extinct!");
}

void InstallUiHooks(engine::World& world, UiState& ui) {
  InstallPoolMapHooks(world, ui);
  engine::Hooks& hooks = world.hooks;
  hooks.screenContext = &ui;
  ui.quietKeyTests = &hooks.quietKeyTests;
  hooks.keyWaiting = [](void* context) {
    UiState& state = UiOf(context);
    if (KeyWaiting(state.screen)) return true;
    *state.quietKeyTests = QuietKeyTests(state.screen);
    return false;
  };
  hooks.showPendingKey = [](void* context, engine::World&) { ShowPendingKey(UiOf(context)); };
  hooks.serviceKeys = [](void* context, engine::World& w) { ServiceKeys(w, UiOf(context)); };
  hooks.announceExtinction = [](void* context, engine::World& w) { AnnounceExtinction(w, UiOf(context)); };
}

}  // namespace poolsim::ui
