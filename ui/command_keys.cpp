#include "ui/command_keys.h"

#include <cassert>
#include <cstdlib>

#include "common/io_error.h"
#include "common/text.h"
#include "genomes/save_load.h"
#include "ui/cell_viewer.h"
#include "ui/graphics_screen.h"
#include "ui/message_box.h"
#include "ui/run_pace.h"
#include "ui/save_load_prompts.h"
#include "ui/settings_menu.h"
#include "ui/status_panel.h"

namespace poolsim::ui {
namespace {

constexpr int indicatorX = 630;
constexpr int indicatorY = 470;

void DrawIndicator(Framebuffer& framebuffer, uint8_t colour) {
  SetColor(framebuffer, colour);
  DrawText(framebuffer, indicatorX, indicatorY, "*");
}

void AutoSave(engine::World& world, UiState& ui) {
  if (!world.settings.autoSave) return;
  const common::Clock& clock = ui.screen.clock;
  // Minutes of the day, not elapsed time: after midnight the difference jumps to a large value
  // and the next cycle saves.
  const auto difference = static_cast<int16_t>(genomes::MinuteOfDay(clock) - world.counters.lastSaveMinute);
  if (std::abs(int32_t{difference}) < world.settings.autoSavePeriod) return;
  const genomes::SaveResult saved = genomes::SaveSystem(world, AutoSaveName(common::ReadClock(clock)), clock);
  if (!saved.ok) common::RaiseIoError(saved.fileName, saved.errorNumber);
  world.counters.lastSaveMinute = genomes::MinuteOfDay(clock);
}

void HandleOneKey(engine::World& world, UiState& ui, uint8_t key) {
  engine::Settings& settings = world.settings;
  switch (key) {
    case 'A':
      settings.autoUpdate = !settings.autoUpdate;
      DrawStatusPanel(world, ui);
      break;
    case 'B':
      settings.banker = !settings.banker;
      DrawStatusPanel(world, ui);
      break;
    case 'M': SettingsMenu(world, ui); break;
    case 'P': ShowMessageBox(ui, "Paused!"); break;
    case 'C': DisplayOff(ui); break;
    case 'V':
      CloseGraphics(ui);
      CellViewer(world, ui.screen, 1);
      OpenGraphics(ui);
      RedrawScreen(world, ui);
      break;
    case 'S': SavePrompt(world, ui); break;
    case 'L': LoadPrompt(world, ui); break;
    case 'Q': world.counters.stopRequested = true; break;
    // Beside the command keys, on keys they leave unused: the limit of cycles a second.
    case '+':
    case '-':
    case '=': ChangeCycleLimit(world, ui, key); break;
    default: break;
  }
  if (key == 'U' || settings.autoUpdate) DrawStatusPanel(world, ui);
}

}  // namespace

uint8_t TakeCommandKey(Screen& screen) {
  const uint8_t key = common::PopKey(screen.keys);
  if (key == 0 && KeyWaiting(screen)) common::PopKey(screen.keys);
  return UpperCaseKey(key);
}

void WaitKey(Screen& screen) {
  FlushKeyboard(screen);
  if (!WaitForKey(screen)) return;
  // The second code of an extended key is waited for as well, or the next reader would take it for
  // a letter.
  if (common::PopKey(screen.keys) == 0 && WaitForKey(screen)) common::PopKey(screen.keys);
}

uint8_t ReadChoice(Screen& screen, const std::string& allowed) {
  assert(!allowed.empty());
  for (;;) {
    const uint8_t key = UpperCaseKey(ReadKey(screen));
    if (key == 0) {
      if (WaitForKey(screen)) common::PopKey(screen.keys);
      continue;
    }
    if (allowed.find(static_cast<char>(key)) == std::string::npos) continue;
    WriteText(screen.text, std::string(1, static_cast<char>(key)));
    WriteLineEnd(screen.text);
    return key;
  }
}

void ShowPendingKey(UiState& ui) { DrawIndicator(ui.screen.framebuffer, 14); }

std::string AutoSaveName(const common::ClockReading& now) {
  return "Auto" + common::ZeroPad(now.day, 2) + common::ZeroPad(now.hour, 2);
}

void HandleKeys(engine::World& world, UiState& ui, uint8_t key) {
  DrawIndicator(ui.screen.framebuffer, 0);
  AutoSave(world, ui);
  for (;;) {
    HandleOneKey(world, ui, key);
    // An extended key comes back as 0, not noKey, so it does nothing but the loop goes on to the
    // keys behind it.
    key = KeyWaiting(ui.screen) ? TakeCommandKey(ui.screen) : common::noKey;
    if (key == common::noKey) return;
  }
}

}  // namespace poolsim::ui
