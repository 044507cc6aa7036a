// The 80x25 text screen: a grid of code page 437 characters, each with a foreground colour
// (0..15) and a background colour (0..7). Output goes through a window: positions are relative to
// its top-left cell, writing is clipped to it, and text scrolls inside it.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace poolsim::ui {

constexpr int textColumns = 80;
constexpr int textRows = 25;

struct TextCell {
  uint8_t character = ' ';  // code page 437
  uint8_t foreground = 7;   // 0..15
  uint8_t background = 0;   // 0..7
};

// Corners in screen cells, counted from 1, both included.
struct TextWindow {
  int x1 = 1;
  int y1 = 1;
  int x2 = textColumns;
  int y2 = textRows;
};

struct TextScreen {
  std::array<TextCell, static_cast<size_t>(textColumns) * textRows> cells{};  // row after row
  TextWindow window;
  uint8_t textColor = 7;
  uint8_t backgroundColor = 0;
  int cursorColumn = 1;  // inside the window, from 1; one past its width after its last column
  int cursorRow = 1;
};

// A window that does not fit the screen, or whose corners are reversed, is ignored. A new window
// puts the cursor at its top-left.
void SetWindow(TextScreen& screen, int x1, int y1, int x2, int y2);
void SetTextColor(TextScreen& screen, int color);        // taken modulo 16
void SetBackgroundColor(TextScreen& screen, int color);  // taken modulo 8
// The window in blanks of the background colour; the cursor to its top-left.
void ClearWindow(TextScreen& screen);
// A position outside the window is ignored.
void MoveCursor(TextScreen& screen, int column, int row);

// Characters go to the cursor in the current colours. Past the window's right edge the text
// continues on the next row; below its last row the window scrolls up by one. The wrap waits for
// the next character, so a text that ends in the last column leaves no empty row behind, and
// writing the window's bottom-right cell scrolls nothing. Code 13 returns to
// column 1, 10 goes down a row, 8 steps back within the row and 7 is ignored; every other code
// is a character.
void WriteText(TextScreen& screen, const std::string& text);
void WriteInt(TextScreen& screen, int32_t value);  // decimal, no fill
void WriteLineEnd(TextScreen& screen);

// The cell at (column, row) of the whole screen, from 1; nothing is checked.
inline TextCell& CellAt(TextScreen& screen, int column, int row) {
  return screen.cells[static_cast<size_t>(row - 1) * textColumns + static_cast<size_t>(column - 1)];
}
inline const TextCell& CellAt(const TextScreen& screen, int column, int row) {
  return screen.cells[static_cast<size_t>(row - 1) * textColumns + static_cast<size_t>(column - 1)];
}

// The characters of one screen row (1..25), all 80.
std::string RowText(const TextScreen& screen, int row);

}  // namespace poolsim::ui
