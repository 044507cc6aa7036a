/*
 * Line editor on top of ReadKey: a printable code is appended to the string and echoed at the text
 * cursor in the same pass, so Backspace can undo both together.
 */
#include "ui/line_input.h"

#include <algorithm>

namespace poolsim::ui {
namespace {

constexpr size_t longestText = 255;
constexpr uint8_t keyEnter = 13;
constexpr uint8_t keyBackspace = 8;

// Takes back one echoed character, across the start of a row when the echo had wrapped.
void EraseLastEcho(TextScreen& text) {
  const int width = text.window.x2 - text.window.x1 + 1;
  // Cursor positions count from 1 within the window. In an 80-column window, column 1 of row 3
  // steps back to column 80 of row 2.
  if (text.cursorColumn > 1) {
    --text.cursorColumn;
  } else if (text.cursorRow > 1) {
    --text.cursorRow;
    text.cursorColumn = width;
  } else {
    return;
  }
  CellAt(text, text.window.x1 + text.cursorColumn - 1, text.window.y1 + text.cursorRow - 1) =
      TextCell{' ', text.textColor, text.backgroundColor};
}

}  // namespace

std::string ReadLine(Screen& screen, int maxLength) {
  std::string line;
  for (;;) {
    const uint8_t key = ReadKey(screen);
    if (key == keyEnter) break;
    if (key == 0) {
      if (WaitForKey(screen)) common::PopKey(screen.keys);  // the scan code of an extended key
      continue;
    }
    if (key == keyBackspace) {
      if (!line.empty()) {
        line.pop_back();
        EraseLastEcho(screen.text);
      }
      continue;
    }
    if (key < 32 || line.size() >= longestText) continue;
    line += static_cast<char>(key);
    WriteText(screen.text, std::string(1, static_cast<char>(key)));
  }
  WriteLineEnd(screen.text);
  // Clamping comes before the cast: a maxLength of -1 keeps nothing instead of becoming a huge
  // size.
  const size_t keep = static_cast<size_t>(std::clamp(maxLength, 0, static_cast<int>(longestText)));
  return line.substr(0, keep);
}

}  // namespace poolsim::ui
