// What the terminal shows, as character cells, and the bytes that show it.
//
// A picture is the whole terminal, composed from the text screen (cell for cell, code page 437 as
// Unicode) or the graphics screen (terminal_graphics.h). What goes out is only the cells that
// differ from the picture last sent, each placed with a cursor move where the cursor is not
// already there and coloured with the ANSI colours or 24-bit VGA shades, as UTF-8; a steady screen
// costs nothing to present. All of it is plain computation on memory, so tests play it back.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ui/text_screen.h"

namespace poolsim::ui {

// One character cell as the terminal shows it.
struct TerminalCell {
  char32_t character = U' ';
  uint8_t foreground = 7;  // 0..15
  uint8_t background = 0;  // 0..15: the text screen uses 0..7, half blocks all 16
  bool operator==(const TerminalCell&) const = default;
};

// The whole terminal, row after row; sized to the terminal, never smaller than nothing.
struct TerminalPicture {
  int columns = 0;
  int rows = 0;
  std::vector<TerminalCell> cells;
};

// What the terminal was last told: where its cursor stands and which colours it writes in. Zero
// and -1 stand for not known, which the next output settles.
struct TerminalPen {
  int column = 0;  // from 1
  int row = 0;
  int foreground = -1;
  int background = -1;
};

constexpr int minimumColumns = 80;  // the text screen must fit whole
constexpr int minimumRows = 25;

// Blank cells in colour 7 on 0.
void ResizePicture(TerminalPicture& picture, int columns, int rows);
void BlankPicture(TerminalPicture& picture);
// Counted from 0; the cell must be in the picture.
inline TerminalCell& PictureCell(TerminalPicture& picture, int column, int row) {
  return picture.cells[static_cast<size_t>(row) * static_cast<size_t>(picture.columns) + static_cast<size_t>(column)];
}
// The text screen at the top-left; the picture must hold 80x25.
void ComposeTextPicture(const TextScreen& text, TerminalPicture& picture);
// The request to enlarge a terminal smaller than 80x25, wrapped to its width.
void ComposeTooSmallPicture(TerminalPicture& picture);

// How the 16 colours are sent. The ANSI colours are the terminal's own shades of the same 16
// colours in another order; 24-bit colour gives the exact VGA shades.
enum class TerminalColours { ansi, trueColour };

// What the terminal offers, as its COLORTERM says ("truecolor" or "24bit": 24-bit colour).
TerminalColours ColoursOffered(const char* colorTerm);

// Marks every cell as unknown, so that the next changes send them all.
void ForgetPicture(TerminalPicture& shown);
// Appends the bytes that clear the whole terminal in black, and forgets what it showed.
void AppendClearScreen(TerminalPicture& shown, TerminalPen& pen, std::string& out);
// Appends the bytes that turn the terminal from `shown` into `wanted` (same size), sending only the
// cells that differ, and makes `shown` equal to `wanted`.
void AppendPictureChanges(const TerminalPicture& wanted, TerminalPicture& shown, TerminalPen& pen, std::string& out,
                          TerminalColours colours = TerminalColours::ansi);
// Appends the bytes that show the text screen's cursor where its next character goes, as the PC
// does, or hide it when `show` is false or the cursor stands outside the screen. cursorShown: whether
// the terminal shows its cursor, kept up to date.
void AppendTextCursor(const TextScreen& text, bool show, TerminalPen& pen, bool& cursorShown, std::string& out);

}  // namespace poolsim::ui
