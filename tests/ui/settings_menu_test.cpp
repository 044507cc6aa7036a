#include "ui/settings_menu.h"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>

#include "engine/world.h"
#include "ui/framebuffer.h"
#include "operator_backend.h"
#include "ui_test_support.h"

namespace poolsim::ui {
namespace {

using testing::MakeCell;
using testing::OperatorBackend;
using testing::Span;
using testing::Trimmed;

struct MenuRun {
  explicit MenuRun(std::vector<std::string> batches)
      : world(std::make_unique<engine::World>()), ui(std::make_unique<UiState>()), backend(std::move(batches)) {
    ui->screen.framebuffer.font = testing::BlockFont();
    ui->screen.textFont = testing::BlockFont(16);
    ui->screen.backend = &backend;
    ui->screenFlags.screenShown = true;
    ui->screenFlags.graphicsActive = true;
    ui->screen.graphicsShown = true;
  }
  void Run() { SettingsMenu(*world, *ui); }
  const TextScreen& Seen(size_t i) const { return backend.seen.at(i); }
  // Line n of the blue panel (columns 3..78 of screen row n + 1).
  std::string Panel(size_t i, int line) const { return Trimmed(Seen(i), line + 1, 3, 78); }
  bool Shows(size_t i, const std::string& text) const {
    for (int row = 1; row <= textRows; ++row) {
      if (RowText(Seen(i), row).find(text) != std::string::npos) return true;
    }
    return false;
  }

  std::unique_ptr<engine::World> world;
  std::unique_ptr<UiState> ui;
  OperatorBackend backend;
};

// Every setting the menu edits, as one text, so that a test sees a change to the wrong one too.
std::string SettingsText(const engine::Settings& s) {
  std::ostringstream out;
  // The settings wrapped in int are one byte wide and would otherwise print as characters. A
  // setting added to the menu has to be added here too, or a wrong change to it goes unnoticed.
  out << s.reaperThreshold << ' ' << s.errorRate << ' ' << s.rayRate << ' ' << s.zeroLengthSpawnBonus << ' '
      << s.geneBankName << ' ' << int{s.autoSavePeriod} << ' ' << s.banker << s.autoUpdate << s.autoSave << ' '
      << int{s.reapRange} << ' ' << s.slicer << ' ' << int{s.sliceAgerMax} << ' ' << s.externCodeBonus << ' '
      << s.searchRange << ' ' << s.searchConstant << s.writeRestrict << ' ' << int{s.colorMode} << ' '
      << s.badBirthBonus << ' ' << s.goodBirthBonus;
  for (const int16_t size : s.sizeThreshold) out << ' ' << size;
  return out.str();
}

TEST(SettingsMenu, ListsEverySettingOnABluePanelWithARedBorder) {
  MenuRun run({"Q"});
  run.world->settings.searchConstant = false;
  run.world->settings.writeRestrict = true;
  run.world->settings.banker = true;
  run.Run();
  // Apart from the three settings changed above, these values are the defaults of a new world, so
  // changing a default means changing this list.
  const std::vector<std::string> menu = {
      "Menu:",
      " 0 - Pool Viewer   |   1 - Gene Viewer   |   ~ = Gentoype Viewer.",
      " 2 - Reaper:             20000",
      " 3 - Error-Rate:         2500",
      " 4 - Ray-Rate:           2000",
      " 5 - 0-length spawn:     -10",
      " 6 - Bank-Name:          BANK",
      " 7 - Auto-Save:          10",
      " 8 - Banker:             On",
      " 9 - Auto-Update:        Off",
      " A - Auto-Save:          Off",
      " B - ReapRange:          40",
      " C - Slicer:             32000",
      " D - Slice-ager:         255",
      " E - Extern Code Bonus:  1/0 (1/0=off)",
      " F - Search-Range:       2500 Multiplier",
      " G - Write Restrict:     On",
      " H - Color Options",
      " I - Good/Bad replications:  5, -10",
      "",
      "Choice>",
      "",
  };
  for (size_t line = 0; line < menu.size(); ++line) {
    EXPECT_EQ(run.Panel(0, static_cast<int>(line) + 1), menu[line]) << "menu line " << line + 1;
  }
  const TextScreen& shown = run.Seen(0);
  EXPECT_EQ(CellAt(shown, 1, 1).background, 4);
  EXPECT_EQ(CellAt(shown, 2, 13).background, 4);
  EXPECT_EQ(CellAt(shown, 80, 25).background, 4);
  EXPECT_EQ(CellAt(shown, 3, 2).background, 1);
  EXPECT_EQ(CellAt(shown, 78, 24).background, 1);
  EXPECT_EQ(CellAt(shown, 4, 3).foreground, 11);
  EXPECT_EQ(shown.cursorColumn, 8);  // just after "Choice>"
  EXPECT_FALSE(run.backend.graphicsShown.at(0));
}

TEST(SettingsMenu, StoresEntriesInTheWidthOfTheirSetting) {
  struct Case {
    std::string keys;
    std::function<void(engine::Settings&)> change;
  };
  // clang-format off
  const Case cases[] = {
      {"B300\r", [](engine::Settings& s) { s.reapRange = 44; }},
      {"745\r", [](engine::Settings& s) { s.autoSavePeriod = 45; }},
      {"7-1\r", [](engine::Settings& s) { s.autoSavePeriod = 255; }},
      {"D300\r", [](engine::Settings& s) { s.sliceAgerMax = 44; }},
      {"C70000\r", [](engine::Settings& s) { s.slicer = 4464; }},
      {"3-40000\r", [](engine::Settings& s) { s.errorRate = 25536; }},
      {"3abc\r", [](engine::Settings& s) { s.errorRate = 0; }},
      {"3\r", [](engine::Settings&) {}},
      {"3  \b \r", [](engine::Settings&) {}},
      {"2 100000\r", [](engine::Settings& s) { s.reaperThreshold = 100000; }},
      {"4$FFFFFFFF\r", [](engine::Settings& s) { s.rayRate = -1; }},
      {"5 7\r", [](engine::Settings& s) { s.zeroLengthSpawnBonus = 7; }},
      {"E-5\r", [](engine::Settings& s) { s.externCodeBonus = -5; }},
      // Cut to 20 characters before trimming: the junk past them is never seen.
      {"C   42               junk\r", [](engine::Settings& s) { s.slicer = 42; }},
      {"6  mybank\r", [](engine::Settings& s) { s.geneBankName = "MYBANK"; }},
      {"6verylongname\r", [](engine::Settings& s) { s.geneBankName = "VERYLONG"; }},
      {"6\r", [](engine::Settings&) {}},
      // A name that cannot be a directory beside the run is not taken: the menu asks again until a
      // good name or an empty entry. The first 8 characters are judged, as they are what is stored.
      {"6../../x\r\r", [](engine::Settings&) {}},
      {"6../../x\r/tmp\r.\r_a\rrun-2\r", [](engine::Settings& s) { s.geneBankName = "RUN-2"; }},
      {"6ab/cdefghij\r\r", [](engine::Settings&) {}},
      {"6abcdefgh/../x\r", [](engine::Settings& s) { s.geneBankName = "ABCDEFGH"; }},
      {"6abcdefg hij\r", [](engine::Settings& s) { s.geneBankName = "ABCDEFG"; }},
      {"8", [](engine::Settings& s) { s.banker = true; }},
      {"9", [](engine::Settings& s) { s.autoUpdate = true; }},
      {"a", [](engine::Settings& s) { s.autoSave = true; }},
      {"g", [](engine::Settings& s) { s.writeRestrict = false; }},
      {"88", [](engine::Settings&) {}},
      {"F\rc", [](engine::Settings& s) { s.searchConstant = true; }},
      {"F40\r\r", [](engine::Settings& s) { s.searchRange = 40; }},
      {"F7\rM", [](engine::Settings& s) { s.searchRange = 7; }},
      {"I-3\r\r", [](engine::Settings& s) { s.badBirthBonus = -3; }},
      {"I\r9\r", [](engine::Settings& s) { s.goodBirthBonus = 9; }},
      {"H02\rq", [](engine::Settings& s) { s.colorMode = 2; }},
      {"H0\rQ", [](engine::Settings&) {}},
      {"H3 12\r6-7\rQ", [](engine::Settings& s) { s.sizeThreshold[2] = 12; s.sizeThreshold[5] = -7; }},
      {"H79AGQ", [](engine::Settings&) {}},
      {"xZ~\r", [](engine::Settings&) {}},  // keys that are no choice, and an empty genotype name
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    MenuRun run({c.keys + "Q"});
    engine::Settings& settings = run.world->settings;
    settings.searchConstant = false;
    settings.colorMode = 1;
    engine::Settings expected = settings;
    c.change(expected);
    run.Run();
    EXPECT_EQ(SettingsText(settings), SettingsText(expected));
    EXPECT_EQ(run.backend.seen.size(), 1u);  // nothing waited for a key the case did not type
  }
}

TEST(SettingsMenu, PromptsForEachEntry) {
  struct Case {
    std::string keys;
    const char* prompt;
  };
  const Case cases[] = {
      {"2", "Enter new Reaper Rate: "},
      {"3", "Enter new Error-Rate: "},
      {"4", "Enter new Ray-Rate: "},
      {"5", "Enter new Zlen-Spawn bonus: "},
      {"6", "Enter new GeneBank Name: "},
      {"7", "Enter new Auto-Save Time Period: "},
      {"B", "Enter new Reaper Range: "},
      {"C", "Enter new Slicer: "},
      {"D", "Enter new Age-Per-Slice-Max: "},
      {"E", "Enter new Other Code bonus (1/x): "},
      {"F", "Enter new Search-Range: "},
      {"F\r", "Constant or Multiplier? (C/M) "},
      {"I", "Enter new Bad-Birth Bonus: "},
      {"I\r", "Enter new Good-Birth Bonus: "},
      {"~", "Enter Genotype to view (ex- 0020AAA): "},
      {"H0", "Enter new Color Base: "},
      {"H1", "Enter new Blue-Size: "},
      {"H3", "Enter new Cyan-Size: "},
      {"H6", "Enter new Brown-Size: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    // The two Enters answer entries that ask twice, such as F and I. Where there is one prompt,
    // the second Enter reaches a menu and is ignored there.
    MenuRun run({c.keys, "\r\rQQ"});  // the second Q for the colour submenu
    run.Run();
    // Copy 1 was taken when the keys of the case had run out, so the prompt is still open and
    // unanswered.
    const TextScreen& shown = run.Seen(1);
    // The cursor row counts from the top of the window, so the window's first row is added to get
    // the screen row. The cursor column is relative too, while the row text starts at screen
    // column 1, hence the two characters skipped below.
    const std::string promptRow = RowText(shown, shown.window.y1 + shown.cursorRow - 1);
    const std::string prompt = c.prompt;
    EXPECT_EQ(promptRow.substr(2, prompt.size()), prompt);  // the cursor waits just after it
    EXPECT_EQ(shown.cursorColumn, static_cast<int>(prompt.size()) + 1);
  }
}

TEST(SettingsMenu, ABankNameThatIsAPathShowsTheRuleAndAsksAgain) {
  MenuRun run({"6../../etc\r", "\rQ"});
  run.Run();
  const TextScreen& shown = run.Seen(1);
  EXPECT_TRUE(run.Shows(1, "Enter new GeneBank Name: ../../etc"));
  // The rule in lines of the panel's width, broken between words.
  EXPECT_EQ(run.Panel(1, 21), "geneBankName takes 1 to 8 letters, digits, \"_\" or \"-\" beginning with a");
  EXPECT_EQ(run.Panel(1, 22), "letter or digit (a directory beside the run, not a path), not \"../../et\"");
  const std::string promptRow = RowText(shown, shown.window.y1 + shown.cursorRow - 1);
  EXPECT_EQ(promptRow.substr(2, 25), "Enter new GeneBank Name: ");
  EXPECT_EQ(shown.cursorColumn, 26);
  EXPECT_EQ(run.world->settings.geneBankName, "BANK");
}

TEST(SettingsMenu, ColourSubmenuShowsTheBaseAndTheSizeBounds) {
  // Copy 1 is the submenu, 2 the open colour base prompt, 3 the submenu with the new base and 4
  // the main menu again.
  MenuRun run({"H", "0", "2\r", "Q", "Q"});
  run.world->settings.colorMode = 1;
  // Seven values are set but the submenu lists six, so the 70 must not appear.
  run.world->settings.sizeThreshold = {10, 20, 30, 40, 50, 60, 70};
  run.Run();
  // clang-format off
  const std::vector<std::string> submenu = {
      " 0 - Color base:   Mutation", " 1 - Blue size:    10", " 2 - Green size:   20", " 3 - Cyan size:    30",
      " 4 - Red size:     40",       " 5 - Purple size:  50", " 6 - Brown size:   60", "", "Choice>",
  };
  // clang-format on
  for (size_t line = 0; line < submenu.size(); ++line) {
    EXPECT_EQ(run.Panel(1, static_cast<int>(line) + 1), submenu[line]) << "submenu line " << line + 1;
  }
  // The key pressed is echoed behind the submenu's prompt, and the choices for the colour base
  // follow below it.
  EXPECT_EQ(run.Panel(2, 9), "Choice>0");
  EXPECT_EQ(run.Panel(2, 10), "");
  EXPECT_EQ(run.Panel(2, 11), "");
  EXPECT_EQ(run.Panel(2, 12), " 1 - Mutation");
  EXPECT_EQ(run.Panel(2, 13), " 2 - Size");
  EXPECT_EQ(run.Panel(2, 14), "");
  EXPECT_EQ(run.Panel(2, 15), "Enter new Color Base:");
  EXPECT_EQ(run.Panel(3, 1), " 0 - Color base:   Size");
  EXPECT_EQ(run.Panel(4, 1), "Menu:");  // Q leaves the submenu only
}

TEST(SettingsMenu, OpensTheThreeViewersAndComesBack) {
  MenuRun run({"0", "q", "1", "q", "~0020aaa\r", "q", "Q"});
  testing::ScratchDirectory scratch;
  engine::World& world = *run.world;
  world.cells[1] = MakeCell({.start = 1200, .length = 30});
  world.settings.geneBankName = scratch / "BANK";
  std::filesystem::create_directories(scratch / "BANK/G0020");
  std::string genotype(128 + 40, '\0');
  genotype[0] = 7;
  genotype.replace(1, 7, "0020AAA");
  testing::WriteFile(scratch / "BANK/G0020/G0020.AAA", genotype);
  run.Run();
  EXPECT_EQ(Span(run.Seen(1), 2, 3, 7), "00000");  // the pool viewer from address 0
  EXPECT_EQ(run.Panel(2, 1), "Menu:");
  EXPECT_EQ(Span(run.Seen(3), 2, 3, 7), "01200");  // the cell viewer from slot 1
  EXPECT_TRUE(run.Shows(5, "Name:   0020AAA"));    // the genotype viewer, the name upper-cased
  EXPECT_EQ(run.Panel(6, 1), "Menu:");
}

TEST(SettingsMenu, LeavesThroughARebuiltGraphicsScreen) {
  MenuRun run({"8Qtyped ahead"});
  run.Run();
  EXPECT_EQ(GetPixel(run.ui->screen.framebuffer, 137, 0), 9);  // the frames of the rebuilt screen
  EXPECT_TRUE(run.world->settings.banker);
  EXPECT_TRUE(run.ui->screen.graphicsShown);
  EXPECT_TRUE(run.ui->screenFlags.graphicsActive);
  EXPECT_TRUE(run.ui->screenFlags.screenShown);
  EXPECT_FALSE(common::KeyWaiting(run.ui->screen.keys));
  EXPECT_EQ(Trimmed(run.ui->screen.text, 3, 1, 80), "");
  EXPECT_EQ(CellAt(run.ui->screen.text, 1, 1).background, 0);
}

TEST(ColorName, NamesTheEightColours) {
  const char* names[] = {"Black", "Blue", "Green", "Cyan", "Red", "Purple", "Brown", "White"};
  // The numbers match the size entries of the colour submenu, where 1 is Blue, 3 is Cyan and 6 is
  // Brown.
  for (int color = 0; color < 8; ++color) EXPECT_EQ(ColorName(color), names[color]);
}

}  // namespace
}  // namespace poolsim::ui
