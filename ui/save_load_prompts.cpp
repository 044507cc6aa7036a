#include "ui/save_load_prompts.h"

#include "common/file_names.h"
#include "common/io_error.h"
#include "genomes/save_load.h"
#include "ui/command_keys.h"
#include "ui/graphics_screen.h"
#include "ui/line_input.h"

namespace poolsim::ui {
namespace {

constexpr int longestEntry = 255;
// The creatability test looks at the first 79 characters of a name only. A longer save name would
// pass it and then fail to be written, which ends the program and loses the run, so a save name
// must leave room for ".DAT" within those 79.
constexpr size_t longestSaveName = 79 - 4;

bool Usable(const std::string& name, bool saving) {
  if (saving && name.size() > longestSaveName) return false;
  return common::CanCreate(name + ".DAT");
}

// Asks until the entry is empty (the result is empty: abort) or names a file that could be made.
std::string AskForName(UiState& ui, const std::string& title, bool saving) {
  TextScreen& text = ui.screen.text;
  for (;;) {
    WriteLineEnd(text);
    WriteText(text, title);
    WriteLineEnd(text);
    WriteText(text, "Enter filename: ");
    std::string name = ReadLine(ui.screen, longestEntry);
    if (saving) name = SaveBaseName(name);
    if (name.empty() || Usable(name, saving)) return name;
  }
}

}  // namespace

std::string SaveBaseName(const std::string& entry) {
  std::string name = common::StripDirectory(common::BaseName(entry));
  const size_t slash = name.rfind('/');
  if (slash != std::string::npos) name.erase(0, slash + 1);
  return name;
}

void SavePrompt(engine::World& world, UiState& ui) {
  CloseGraphics(ui);
  const std::string name = AskForName(ui, "System Save: ([ENTER] to abort, 8 characters MAX)", true);
  if (!name.empty()) {
    const genomes::SaveResult saved = genomes::SaveSystem(world, name, ui.screen.clock);
    if (!saved.ok) common::RaiseIoError(saved.fileName, saved.errorNumber);
    world.counters.lastSaveMinute = genomes::MinuteOfDay(ui.screen.clock);
  }
  OpenGraphics(ui);
  RedrawScreen(world, ui);
}

void LoadPrompt(engine::World& world, UiState& ui) {
  CloseGraphics(ui);
  const std::string name = AskForName(ui, "System Load: ([ENTER] to abort, 8 characters MAX)", false);
  if (!name.empty()) {
    const genomes::LoadResult loaded = genomes::LoadSystem(world, name);
    TextScreen& text = ui.screen.text;
    switch (loaded.outcome) {
      case genomes::LoadOutcome::loaded: break;
      case genomes::LoadOutcome::filesMissing:
        WriteText(text, "Files missing! Press any key to continue...");
        WaitKey(ui.screen);
        break;
      case genomes::LoadOutcome::refused:
        WriteText(text, loaded.message);
        WriteLineEnd(text);
        WriteText(text, "Press any key to continue...");
        WaitKey(ui.screen);
        break;
    }
  }
  OpenGraphics(ui);
  RedrawScreen(world, ui);
}

}  // namespace poolsim::ui
