#include "ui/text_screen.h"

#include "common/text.h"

namespace poolsim::ui {
namespace {

int WindowWidth(const TextScreen& screen) { return screen.window.x2 - screen.window.x1 + 1; }
int WindowHeight(const TextScreen& screen) { return screen.window.y2 - screen.window.y1 + 1; }

TextCell Blank(const TextScreen& screen) { return TextCell{' ', screen.textColor, screen.backgroundColor}; }

void ScrollUp(TextScreen& screen) {
  const TextWindow& w = screen.window;
  // From top to bottom, so each row is read before it is overwritten. In a window one row high
  // nothing is copied and the row is just blanked.
  for (int row = w.y1; row < w.y2; ++row) {
    for (int column = w.x1; column <= w.x2; ++column) CellAt(screen, column, row) = CellAt(screen, column, row + 1);
  }
  for (int column = w.x1; column <= w.x2; ++column) CellAt(screen, column, w.y2) = Blank(screen);
}

void NextRow(TextScreen& screen) {
  if (screen.cursorRow < WindowHeight(screen)) {
    ++screen.cursorRow;
  } else {
    ScrollUp(screen);
  }
}

void PutCharacter(TextScreen& screen, uint8_t code) {
  switch (code) {
    case 13: screen.cursorColumn = 1; return;
    case 10: NextRow(screen); return;
    case 8:
      if (screen.cursorColumn > 1) --screen.cursorColumn;
      return;
    case 7: return;
    default: break;
  }
  if (screen.cursorColumn > WindowWidth(screen)) {
    screen.cursorColumn = 1;
    NextRow(screen);
  }
  CellAt(screen, screen.window.x1 + screen.cursorColumn - 1, screen.window.y1 + screen.cursorRow - 1) =
      TextCell{code, screen.textColor, screen.backgroundColor};
  ++screen.cursorColumn;
}

}  // namespace

void SetWindow(TextScreen& screen, int x1, int y1, int x2, int y2) {
  // CellAt checks nothing, so this test is what keeps clearing, scrolling and writing inside the
  // grid.
  if (x1 < 1 || y1 < 1 || x2 > textColumns || y2 > textRows || x1 > x2 || y1 > y2) return;
  screen.window = TextWindow{x1, y1, x2, y2};
  screen.cursorColumn = 1;
  screen.cursorRow = 1;
}

void SetTextColor(TextScreen& screen, int color) { screen.textColor = static_cast<uint8_t>(color & 0x0F); }
void SetBackgroundColor(TextScreen& screen, int color) { screen.backgroundColor = static_cast<uint8_t>(color & 0x07); }

void ClearWindow(TextScreen& screen) {
  const TextWindow& w = screen.window;
  for (int row = w.y1; row <= w.y2; ++row) {
    for (int column = w.x1; column <= w.x2; ++column) CellAt(screen, column, row) = Blank(screen);
  }
  screen.cursorColumn = 1;
  screen.cursorRow = 1;
}

void MoveCursor(TextScreen& screen, int column, int row) {
  if (column < 1 || row < 1 || column > WindowWidth(screen) || row > WindowHeight(screen)) return;
  screen.cursorColumn = column;
  screen.cursorRow = row;
}

void WriteText(TextScreen& screen, const std::string& text) {
  for (const char c : text) PutCharacter(screen, static_cast<uint8_t>(c));
}

void WriteInt(TextScreen& screen, int32_t value) { WriteText(screen, common::IntToText(value)); }

void WriteLineEnd(TextScreen& screen) {
  screen.cursorColumn = 1;
  NextRow(screen);
}

// The row counts from the top of the screen, not of the window, and must be 1..25.
std::string RowText(const TextScreen& screen, int row) {
  std::string text(textColumns, ' ');
  for (int column = 1; column <= textColumns; ++column) {
    text[static_cast<size_t>(column - 1)] = static_cast<char>(CellAt(screen, column, row).character);
  }
  return text;
}

}  // namespace poolsim::ui
