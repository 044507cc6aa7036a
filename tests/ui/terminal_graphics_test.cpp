// The graphics screen laid out in character cells: the panel and the command bar as text at the
// terminal sizes people use, the whole pool map in view, the message box over it, the colours.
#include "ui/backends/terminal_graphics.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/text.h"
#include "graphics_fixture.h"
#include "ui/message_box.h"
#include "ui/palette.h"

namespace poolsim::ui {
namespace {

using testing::GraphicsRig;

struct Size {
  int columns, rows;
};
constexpr Size commonSizes[] = {{80, 25}, {100, 40}, {120, 40}, {200, 60}};

std::u32string Wide(const std::string& text) { return {text.begin(), text.end()}; }

const TerminalCell& At(const TerminalPicture& picture, int column, int row) {
  return picture.cells[static_cast<size_t>(row * picture.columns + column)];
}

std::u32string RowText(const TerminalPicture& picture, int row) {
  std::u32string text;
  for (int column = 0; column < picture.columns; ++column) text += At(picture, column, row).character;
  return text;
}

// Where the text stands in the picture; row -1 when nowhere.
struct Found {
  int column = -1;
  int row = -1;
};
Found Find(const TerminalPicture& picture, const std::string& text) {
  for (int row = 0; row < picture.rows; ++row) {
    const size_t at = RowText(picture, row).find(Wide(text));
    if (at != std::u32string::npos) return {static_cast<int>(at), row};
  }
  return {};
}

TerminalPicture Compose(const Framebuffer& framebuffer, Size size, const std::string& status = "") {
  TerminalPicture picture;
  ResizePicture(picture, size.columns, size.rows);
  ComposeGraphicsPicture(framebuffer, status, picture);
  return picture;
}

bool Inside(const CellBox& box, int column, int row) {
  return column >= box.column && column < box.column + box.columns && row >= box.row && row < box.row + box.rows;
}

bool Apart(const CellBox& a, const CellBox& b) {
  return a.column + a.columns <= b.column || b.column + b.columns <= a.column || a.row + a.rows <= b.row ||
         b.row + b.rows <= a.row;
}

// Each label with its value, as the panel pads it to 16 characters.
std::string Row16(const std::string& label, int32_t value) {
  return label + common::PadLeft(common::IntToText(value), static_cast<int16_t>(16 - label.size()));
}

TEST(TerminalGraphics, PanelAndCommandBarReadAsTextAtCommonSizes) {
  GraphicsRig rig;
  engine::SimCounters& counters = rig.world->counters;
  counters.population = 437;
  counters.cycleCount = 123456;
  counters.memSpace = 19041;
  counters.colourCount[0] = 12;
  counters.colourCount[3] = 30;
  RedrawScreen(*rig.world, *rig.ui);
  for (const Size size : commonSizes) {
    SCOPED_TRACE(std::to_string(size.columns) + "x" + std::to_string(size.rows));
    const TerminalPicture picture = Compose(rig.fb(), size, "poolsim: cycle 123456");
    const GraphicsLayout layout = LayOutGraphics(rig.fb(), size.columns, size.rows);
    for (const std::string& row :
         {Row16("Population:", 437), Row16("Cycle:", 123456), Row16("MemSpace:", 19041), Row16("Blue:", 12),
          Row16("Red:", 30), Row16("White:", 0), std::string("Instructions:")}) {
      const Found found = Find(picture, row);
      ASSERT_GE(found.row, 0) << row;
      EXPECT_TRUE(Inside(layout.panel, found.column, found.row)) << row;
      EXPECT_EQ(At(picture, found.column, found.row).foreground, 3) << row << ": labels are cyan";
    }
    const Found population = Find(picture, Row16("Population:", 437));
    EXPECT_EQ(At(picture, population.column + 15, population.row).foreground, 7);
    const Found blue = Find(picture, Row16("Blue:", 12));
    EXPECT_EQ(At(picture, blue.column + 15, blue.row).foreground, 9) << "the Blue count is light blue";
    const Found red = Find(picture, Row16("Red:", 30));
    EXPECT_EQ(At(picture, red.column + 15, red.row).foreground, 12) << "the Red count is light red";

    int lastRow = -1;
    for (const char* line : {"A-Auto update;  B-Banker;    M-Menu;    P-Pause;",
                             "C-Clear;        V-ViewGenes  U-Update;  Q-Quit;", "S-Save;         L-Load;"}) {
      const Found found = Find(picture, line);
      ASSERT_GE(found.row, 0) << line;
      EXPECT_TRUE(Inside(layout.bar, found.column, found.row)) << line;
      EXPECT_GT(found.row, lastRow) << "the bar's lines keep their order";
      lastRow = found.row;
    }
    const Found status = Find(picture, "poolsim: cycle 123456");
    EXPECT_EQ(status.row, size.rows - 1) << "the status line is the last row";
    EXPECT_EQ(At(picture, size.columns - 1, status.row).background, 7) << "across the whole width";

    EXPECT_TRUE(Apart(layout.panel, layout.map));
    EXPECT_TRUE(Apart(layout.bar, layout.map));
    EXPECT_TRUE(Apart(layout.panel, layout.bar));
    EXPECT_EQ(layout.map.column + layout.map.columns, size.columns) << "the map takes the room that is left";
    EXPECT_GE(layout.map.columns, size.columns / 2);
    EXPECT_LE(layout.bar.row + layout.bar.rows, layout.statusRow);
  }
  // Where the room allows, the panel stays one column, as on the screen.
  EXPECT_EQ(LayOutGraphics(rig.fb(), 120, 40).panelColumnCount, 1);
  EXPECT_EQ(LayOutGraphics(rig.fb(), 200, 60).panelColumnCount, 1);
  EXPECT_TRUE(LayOutGraphics(rig.fb(), 200, 60).panelGaps);
}

TEST(TerminalGraphics, TheWholePoolIsInViewEachHalfInTheColourMostOfItsWordsHave) {
  GraphicsRig rig;
  // The first ten map rows: cells of three words, light magenta ends around a magenta middle, so
  // two words in three are light magenta. The last ten rows: one red cell. Between them nothing.
  uint16_t slot = 1;
  for (uint16_t start = 0; start + 3 <= 2500; start = static_cast<uint16_t>(start + 3))
    rig.PlaceCell(slot++, start, 3, 5);
  rig.PlaceCell(slot, 29500, 2500, 4);
  RedrawScreen(*rig.world, *rig.ui);
  for (const Size size : commonSizes) {
    SCOPED_TRACE(std::to_string(size.columns) + "x" + std::to_string(size.rows));
    const TerminalPicture picture = Compose(rig.fb(), size);
    const CellBox map = LayOutGraphics(rig.fb(), size.columns, size.rows).map;
    const int right = map.column + map.columns - 1;
    const int bottom = map.row + map.rows - 1;
    EXPECT_EQ(At(picture, right, bottom).background, 4) << "the pool's last word is in view";
    EXPECT_EQ(At(picture, right, bottom - 1).background, 4);
    EXPECT_EQ(At(picture, map.column + map.columns / 2, map.row + map.rows / 2).background, 0);
    const TerminalCell first = At(picture, map.column, map.row);
    EXPECT_TRUE(first.foreground == 13 || first.foreground == 5) << "the pool's first word is in view";
    if (size.columns == 80) {
      // Five or six words to a character: light magenta has the most of them everywhere.
      for (int column = map.column; column <= right; ++column) {
        EXPECT_EQ(At(picture, column, map.row), (TerminalCell{U' ', 13, 13})) << column;
      }
    }
  }
}

// Composes the terminal's picture while the message box waits for its key.
class TerminalWatcher final : public Backend {
 public:
  void Present(const Screen&) override {}
  void Poll(Screen&) override {}
  bool WaitForInput(Screen& screen) override {
    picture = Compose(screen.framebuffer, {80, 25});
    testing::PushKeys(screen, "x");
    return true;
  }
  void CollectTypedAhead(Screen&) override {}
  bool InputEnded() const override { return false; }
  std::string InputEndedMessage() const override { return ""; }
  std::chrono::microseconds PollInterval() const override { return std::chrono::microseconds(0); }
  TerminalPicture picture;
};

TEST(TerminalGraphics, TheMessageBoxStandsOverTheMapInItsColours) {
  GraphicsRig rig;
  RedrawScreen(*rig.world, *rig.ui);
  TerminalWatcher watcher;
  rig.ui->screen.backend = &watcher;
  ShowMessageBox(*rig.ui, "Paused!");
  const CellBox map = LayOutGraphics(rig.fb(), 80, 25).map;
  const Found message = Find(watcher.picture, "Paused!");
  const Found press = Find(watcher.picture, "Press any key to continue");
  ASSERT_GE(message.row, 0);
  ASSERT_GE(press.row, 0);
  EXPECT_GT(press.row, message.row) << "each line keeps a row of its own";
  EXPECT_TRUE(Inside(map, message.column, message.row));
  EXPECT_TRUE(Inside(map, press.column + 24, press.row));
  EXPECT_EQ(At(watcher.picture, message.column, message.row), (TerminalCell{U'P', 14, 1}));
  EXPECT_EQ(At(watcher.picture, press.column, press.row), (TerminalCell{U'P', 7, 1}));
  EXPECT_LT(Find(Compose(rig.fb(), {80, 25}), "Paused!").row, 0) << "the box is gone with its texts";
}

TEST(TerminalColours, VgaColoursGoOutAsTheAnsiColoursThatLookLikeThemOrExactly) {
  struct Case {
    uint8_t foreground, background;
    const char* ansi;
    const char* exact;
  };
  const Case cases[] = {
      {1, 4, "\x1b[34;41m", "\x1b[38;2;0;0;170;48;2;170;0;0m"},        // blue on red
      {3, 6, "\x1b[36;43m", "\x1b[38;2;0;170;170;48;2;170;85;0m"},     // cyan on brown
      {9, 12, "\x1b[94;101m", "\x1b[38;2;85;85;255;48;2;255;85;85m"},  // light blue on light red
      {14, 11, "\x1b[93;106m", "\x1b[38;2;255;255;85;48;2;85;255;255m"},
  };
  for (const Case& c : cases) {
    for (const TerminalColours colours : {TerminalColours::ansi, TerminalColours::trueColour}) {
      TerminalPicture wanted;
      ResizePicture(wanted, 1, 1);
      wanted.cells[0] = {U'x', c.foreground, c.background};
      TerminalPicture shown;
      TerminalPen pen;
      std::string out;
      AppendPictureChanges(wanted, shown, pen, out, colours);
      const std::string expected = colours == TerminalColours::ansi ? c.ansi : c.exact;
      EXPECT_NE(out.find(expected + "x"), std::string::npos) << int{c.foreground} << " on " << int{c.background};
    }
  }
  EXPECT_EQ(ColoursOffered("truecolor"), TerminalColours::trueColour);
  EXPECT_EQ(ColoursOffered("24bit"), TerminalColours::trueColour);
  EXPECT_EQ(ColoursOffered("256color"), TerminalColours::ansi);
  EXPECT_EQ(ColoursOffered(""), TerminalColours::ansi);
  EXPECT_EQ(ColoursOffered(nullptr), TerminalColours::ansi);
}

}  // namespace
}  // namespace poolsim::ui
