#include "ui/text_screen.h"

#include <gtest/gtest.h>

#include <climits>

namespace poolsim::ui {
namespace {

// Columns x1..x2 of a screen row.
std::string Span(const TextScreen& screen, int row, int x1, int x2) {
  return RowText(screen, row).substr(static_cast<size_t>(x1 - 1), static_cast<size_t>(x2 - x1 + 1));
}

// The whole screen in '.' on colour 2/3, so that a write outside the window would show.
TextScreen DottedScreen() {
  TextScreen screen;
  screen.cells.fill(TextCell{'.', 2, 3});
  return screen;
}

// Counts the cells outside the window that still match in character and both colours, so a change
// of colour alone is noticed too.
int CellsOutside(const TextScreen& screen, const TextWindow& w, uint8_t character, uint8_t fg, uint8_t bg) {
  int count = 0;
  for (int row = 1; row <= textRows; ++row) {
    for (int column = 1; column <= textColumns; ++column) {
      const bool inside = column >= w.x1 && column <= w.x2 && row >= w.y1 && row <= w.y2;
      const TextCell& cell = CellAt(screen, column, row);
      if (!inside && cell.character == character && cell.foreground == fg && cell.background == bg) ++count;
    }
  }
  return count;
}

TEST(TextScreen, WritingWrapsAndScrollsInsideTheWindowOnly) {
  TextScreen screen = DottedScreen();
  SetWindow(screen, 10, 5, 14, 7);  // 5 columns, 3 rows
  SetTextColor(screen, 14);
  SetBackgroundColor(screen, 1);
  ClearWindow(screen);
  WriteText(screen, "ABCDEFGHIJKL");
  EXPECT_EQ(Span(screen, 5, 10, 14), "ABCDE");
  EXPECT_EQ(Span(screen, 6, 10, 14), "FGHIJ");
  EXPECT_EQ(Span(screen, 7, 10, 14), "KL   ");
  EXPECT_EQ(screen.cursorColumn, 3);
  EXPECT_EQ(screen.cursorRow, 3);

  // MNO completes the third row; P then finds no room, pushes ABCDE out at the top and starts the
  // freed row.
  WriteText(screen, "MNOPQRS");  // fills the last row, then the window scrolls up by one
  EXPECT_EQ(Span(screen, 5, 10, 14), "FGHIJ");
  EXPECT_EQ(Span(screen, 6, 10, 14), "KLMNO");
  EXPECT_EQ(Span(screen, 7, 10, 14), "PQRS ");
  // Column 14 was not written after the scroll, so it shows that the new row is blanked in the
  // current colours.
  const TextCell& scrolledIn = CellAt(screen, 14, 7);
  EXPECT_EQ(scrolledIn.foreground, 14);
  EXPECT_EQ(scrolledIn.background, 1);
  EXPECT_EQ(CellAt(screen, 10, 5).foreground, 14);

  EXPECT_EQ(CellsOutside(screen, screen.window, '.', 2, 3), textColumns * textRows - 15);
}

TEST(TextScreen, LineEndsAndControlCodesMoveTheCursorWithinTheWindow) {
  TextScreen screen = DottedScreen();
  SetWindow(screen, 1, 24, 80, 25);
  ClearWindow(screen);
  WriteText(screen, "one");
  WriteLineEnd(screen);
  WriteText(screen, "two");
  WriteLineEnd(screen);  // on the last row: scrolls
  // The backspace moves onto y without erasing it and Z replaces it; the bell leaves no mark, and
  // after the carriage return W replaces x, giving WZ.
  WriteText(screen, "xy\bZ\a\rW");
  EXPECT_EQ(Span(screen, 24, 1, 4), "two ");
  EXPECT_EQ(Span(screen, 25, 1, 4), "WZ  ");
  WriteText(screen, "\n");  // down a row, keeping the column
  EXPECT_EQ(screen.cursorColumn, 2);
  EXPECT_EQ(Span(screen, 24, 1, 4), "WZ  ");
  EXPECT_EQ(RowText(screen, 23), std::string(80, '.'));
}

TEST(TextScreen, WindowCursorAndColourSettings) {
  TextScreen screen;
  SetWindow(screen, 41, 21, 80, 25);
  SetTextColor(screen, 27);        // modulo 16: 11
  SetBackgroundColor(screen, 12);  // modulo 8: 4
  ClearWindow(screen);
  EXPECT_EQ(CellAt(screen, 41, 21).background, 4);
  EXPECT_EQ(CellAt(screen, 80, 25).foreground, 11);
  EXPECT_EQ(CellAt(screen, 40, 21).background, 0);

  MoveCursor(screen, 40, 5);
  WriteText(screen, "E");  // the window's last cell: nothing scrolls until more text follows
  EXPECT_EQ(CellAt(screen, 80, 25).character, 'E');
  WriteText(screen, "F");
  EXPECT_EQ(CellAt(screen, 80, 24).character, 'E');
  EXPECT_EQ(CellAt(screen, 41, 25).character, 'F');
  MoveCursor(screen, 3, 2);
  for (const auto& [column, row] : {std::pair{0, 1}, std::pair{41, 1}, std::pair{1, 6}}) {
    MoveCursor(screen, column, row);  // outside the window: ignored
    EXPECT_EQ(screen.cursorColumn, 3);
    EXPECT_EQ(screen.cursorRow, 2);
  }

  const TextWindow before = screen.window;
  for (const TextWindow& bad :
       {TextWindow{0, 1, 10, 10}, TextWindow{1, 1, 81, 25}, TextWindow{10, 5, 9, 6}, TextWindow{1, 20, 80, 26}}) {
    SetWindow(screen, bad.x1, bad.y1, bad.x2, bad.y2);
    EXPECT_EQ(screen.window.x1, before.x1);
    EXPECT_EQ(screen.window.y2, before.y2);
  }
}

TEST(TextScreen, IntegersAreDecimalWithoutFill) {
  TextScreen screen;
  WriteInt(screen, -42);
  WriteText(screen, "|");
  // The lowest value has no positive counterpart in 32 bits, so a conversion that simply negates
  // first would fail here.
  WriteInt(screen, INT32_MIN);
  WriteText(screen, "|");
  WriteInt(screen, 0);
  EXPECT_EQ(RowText(screen, 1).substr(0, 17), "-42|-2147483648|0");
}

}  // namespace
}  // namespace poolsim::ui
