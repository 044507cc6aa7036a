// The settings menu edits the World's settings in place while the simulation stands still.
//
// A typed value is cut to 20 characters and trimmed; an empty entry leaves the setting as it was.
// Numbers go through TextToInt, so anything that is not a number stores 0, and are kept in the
// setting's own width: 300 for an 8-bit setting stores 44, -1 stores 255. No range is tested:
// what an unusual value does is the engine's concern. The same storing serves the command line's
// --set, so a value typed here and one given there always end up the same. The bank name is the
// one entry that is checked: it names a directory, and a path typed there would send the bank's
// files anywhere.
#include "ui/settings_menu.h"

#include <array>
#include <cassert>
#include <sstream>

#include "common/text.h"
#include "engine/setting_names.h"
#include "ui/cell_viewer.h"
#include "ui/command_keys.h"
#include "ui/genotype_viewer.h"
#include "ui/graphics_screen.h"
#include "ui/line_input.h"
#include "ui/pool_viewer.h"
#include "ui/viewer_layout.h"

namespace poolsim::ui {
namespace {

using common::IntToText;

constexpr int entryLength = 20;
constexpr uint8_t enterKey = 13;
constexpr ColoredWindow menuBorder{{1, 1, 80, 25}, 11, 4};
constexpr ColoredWindow menuPanel{{3, 2, 78, 24}, 11, 1};

std::string OnOff(bool flag) { return flag ? "On" : "Off"; }

void Line(TextScreen& text, const std::string& line) {
  WriteText(text, line);
  WriteLineEnd(text);
}

// Writes text in lines of the window's width, broken at blanks so that no word is cut in two.
void WrappedLines(TextScreen& text, const std::string& words) {
  const size_t width = static_cast<size_t>(text.window.x2 - text.window.x1 + 1);
  std::istringstream in(words);
  std::string line;
  for (std::string word; in >> word;) {
    if (!line.empty() && line.size() + 1 + word.size() > width) {
      Line(text, line);
      line.clear();
    }
    line += (line.empty() ? "" : " ") + word;
  }
  Line(text, line);
}

// Prompts, reads and trims an entry; the entry as typed is echoed, then a line end.
std::string Entry(Screen& screen, const std::string& prompt) {
  WriteText(screen.text, prompt);
  return common::TrimText(ReadLine(screen, entryLength));
}

// settingName: as engine/setting_names.h names it. An empty entry changes nothing.
void EnterValue(engine::World& world, Screen& screen, const std::string& prompt, const std::string& settingName) {
  const std::string entry = Entry(screen, prompt);
  if (entry.empty()) return;
  [[maybe_unused]] const bool known = engine::SetSettingByName(world.settings, settingName, entry);
  assert(known);
}

// Asks again, under the rule the name broke, until its first 8 characters are a name BankNameError
// takes or the entry is empty (which leaves the name as it was).
void EnterBankName(engine::World& world, Screen& screen) {
  for (;;) {
    const std::string entry = Entry(screen, "Enter new GeneBank Name: ");
    if (entry.empty()) return;
    // Trimmed again: the cut may end in a blank, which is not part of the name.
    const std::string name = common::TrimText(common::LeftPart(entry, 8));
    const std::string fault = engine::BankNameError(name);
    if (fault.empty()) {
      [[maybe_unused]] const bool known = engine::SetSettingByName(world.settings, "geneBankName", name);
      assert(known);
      return;
    }
    WrappedLines(screen.text, fault);
  }
}

void DrawMenu(const engine::Settings& s, TextScreen& text) {
  SelectAndClear(text, menuBorder);
  SelectAndClear(text, menuPanel);
  Line(text, "Menu: ");
  Line(text, " 0 - Pool Viewer   |   1 - Gene Viewer   |   ~ = Gentoype Viewer.");
  Line(text, " 2 - Reaper:             " + IntToText(s.reaperThreshold));
  Line(text, " 3 - Error-Rate:         " + IntToText(s.errorRate));
  Line(text, " 4 - Ray-Rate:           " + IntToText(s.rayRate));
  Line(text, " 5 - 0-length spawn:     " + IntToText(s.zeroLengthSpawnBonus));
  Line(text, " 6 - Bank-Name:          " + s.geneBankName);
  Line(text, " 7 - Auto-Save:          " + IntToText(s.autoSavePeriod));
  Line(text, " 8 - Banker:             " + OnOff(s.banker));
  Line(text, " 9 - Auto-Update:        " + OnOff(s.autoUpdate));
  Line(text, " A - Auto-Save:          " + OnOff(s.autoSave));
  Line(text, " B - ReapRange:          " + IntToText(s.reapRange));
  Line(text, " C - Slicer:             " + IntToText(s.slicer));
  Line(text, " D - Slice-ager:         " + IntToText(s.sliceAgerMax));
  Line(text, " E - Extern Code Bonus:  1/" + IntToText(s.externCodeBonus) + " (1/0=off)");
  Line(text,
       " F - Search-Range:       " + IntToText(s.searchRange) + " " + (s.searchConstant ? "Constant" : "Multiplier"));
  Line(text, " G - Write Restrict:     " + OnOff(s.writeRestrict));
  Line(text, " H - Color Options");
  Line(text, " I - Good/Bad replications:  " + IntToText(s.goodBirthBonus) + ", " + IntToText(s.badBirthBonus));
  Line(text, "");
}

void ColorOptions(engine::World& world, Screen& screen) {
  TextScreen& text = screen.text;
  const engine::Settings& s = world.settings;
  static constexpr std::array<const char*, 6> sizeLabels = {
      " 1 - Blue size:    ", " 2 - Green size:   ", " 3 - Cyan size:    ",
      " 4 - Red size:     ", " 5 - Purple size:  ", " 6 - Brown size:   "};
  for (;;) {
    ClearWindow(text);
    Line(text, std::string(" 0 - Color base:   ") + (s.colorMode == 1 ? "Mutation" : "Size"));
    for (size_t i = 0; i < sizeLabels.size(); ++i) Line(text, sizeLabels[i] + IntToText(s.sizeThreshold[i]));
    Line(text, "");
    WriteText(text, "Choice>");
    // 7 to G are accepted and do nothing, as on the main menu's keys.
    const uint8_t choice = ReadChoice(screen, "Q0123456789ABCDEFG");
    WriteLineEnd(text);
    if (choice == 'Q') return;
    if (choice == '0') {
      WriteLineEnd(text);
      Line(text, " 1 - Mutation");
      Line(text, " 2 - Size");
      WriteLineEnd(text);
      EnterValue(world, screen, "Enter new Color Base: ", "colorMode");
    } else if (choice >= '1' && choice <= '6') {
      const int color = choice - '0';
      EnterValue(world, screen, "Enter new " + ColorName(color) + "-Size: ", "sizeThreshold" + IntToText(color));
    }
  }
}

void SearchRange(engine::World& world, Screen& screen) {
  EnterValue(world, screen, "Enter new Search-Range: ", "searchRange");
  WriteLineEnd(screen.text);
  WriteText(screen.text, "Constant or Multiplier? (C/M) ");
  const uint8_t mode = ReadChoice(screen, std::string("MC") + static_cast<char>(enterKey));
  WriteLineEnd(screen.text);
  if (mode == 'C') world.settings.searchConstant = true;
  if (mode == 'M') world.settings.searchConstant = false;
}

// False when the choice was Q.
bool ActOnChoice(engine::World& world, Screen& screen, uint8_t choice) {
  engine::Settings& s = world.settings;
  switch (choice) {
    case 'Q': return false;
    case '0': PoolViewer(world, screen, 0); break;
    case '1': CellViewer(world, screen, 1); break;
    case '~': {
      const std::string name = common::UpperText(Entry(screen, "Enter Genotype to view (ex- 0020AAA): "));
      if (!name.empty()) GenotypeViewer(world, screen, name);
      break;
    }
    case '2': EnterValue(world, screen, "Enter new Reaper Rate: ", "reaperThreshold"); break;
    case '3': EnterValue(world, screen, "Enter new Error-Rate: ", "errorRate"); break;
    case '4': EnterValue(world, screen, "Enter new Ray-Rate: ", "rayRate"); break;
    case '5':
      EnterValue(world, screen, "Enter new Zlen-Spawn bonus: ", "zeroLengthSpawnBonus");
      WriteLineEnd(screen.text);
      break;
    case '6': EnterBankName(world, screen); break;
    case '7': EnterValue(world, screen, "Enter new Auto-Save Time Period: ", "autoSavePeriod"); break;
    case '8': s.banker = !s.banker; break;
    case '9': s.autoUpdate = !s.autoUpdate; break;
    case 'A': s.autoSave = !s.autoSave; break;
    case 'B': EnterValue(world, screen, "Enter new Reaper Range: ", "reapRange"); break;
    case 'C': EnterValue(world, screen, "Enter new Slicer: ", "slicer"); break;
    case 'D': EnterValue(world, screen, "Enter new Age-Per-Slice-Max: ", "sliceAgerMax"); break;
    case 'E': EnterValue(world, screen, "Enter new Other Code bonus (1/x): ", "externCodeBonus"); break;
    case 'F': SearchRange(world, screen); break;
    case 'G': s.writeRestrict = !s.writeRestrict; break;
    case 'H': ColorOptions(world, screen); break;
    case 'I':
      EnterValue(world, screen, "Enter new Bad-Birth Bonus: ", "badBirthBonus");
      WriteLineEnd(screen.text);
      EnterValue(world, screen, "Enter new Good-Birth Bonus: ", "goodBirthBonus");
      WriteLineEnd(screen.text);
      break;
    default: break;
  }
  return true;
}

}  // namespace

std::string ColorName(int color) {
  static constexpr std::array<const char*, 8> names = {"Black", "Blue",   "Green", "Cyan",
                                                       "Red",   "Purple", "Brown", "White"};
  return color >= 0 && color < static_cast<int>(names.size()) ? names[static_cast<size_t>(color)] : "";
}

void SettingsMenu(engine::World& world, UiState& ui) {
  Screen& screen = ui.screen;
  CloseGraphics(ui);
  for (;;) {
    DrawMenu(world.settings, screen.text);
    WriteText(screen.text, "Choice>");
    const uint8_t choice = ReadChoice(screen, "Q0123456789ABCDEFGHI~");
    WriteLineEnd(screen.text);
    if (!ActOnChoice(world, screen, choice)) break;
  }
  LeaveTextScreen(screen);
  OpenGraphics(ui);
  RedrawScreen(world, ui);
}

}  // namespace poolsim::ui
