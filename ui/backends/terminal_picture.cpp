#include "ui/backends/terminal_picture.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <string_view>

#include "ui/code_page_437.h"
#include "ui/palette.h"

namespace poolsim::ui {
namespace {

constexpr char32_t unknownCharacter = 0xFFFFFFFF;

void AppendNumber(std::string& out, int value) {
  char digits[12];
  const auto result = std::to_chars(digits, digits + sizeof digits, value);
  out.append(digits, result.ptr);
}

void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Letters, box drawing and blocks are one column wide everywhere. The PC's symbols (smileys, card
// suits, arrows) are drawn two wide by some terminals, so after one the cursor is placed afresh.
bool SurelyNarrow(char32_t c) { return c < 0x2000 || (c >= 0x2500 && c <= 0x259F); }

void AppendMove(std::string& out, int column, int row) {
  out += "\x1b[";
  AppendNumber(out, row);
  out += ';';
  AppendNumber(out, column);
  out += 'H';
}

// The ANSI colour that looks like each VGA colour: the two orders differ in blue and red (and
// cyan and brown, which ANSI calls yellow).
constexpr std::array<int, 16> ansiOfVga{0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};

// SGR 30-37 and 90-97 give the 16 foreground colours, 40-47 and 100-107 the backgrounds; 38;2 and
// 48;2 the exact shades.
void AppendColour(std::string& out, int colour, bool background, TerminalColours colours) {
  if (colours == TerminalColours::trueColour) {
    const Rgb& rgb = vgaPalette[static_cast<size_t>(colour & 15)];
    out += background ? "48;2;" : "38;2;";
    AppendNumber(out, rgb.red);
    out += ';';
    AppendNumber(out, rgb.green);
    out += ';';
    AppendNumber(out, rgb.blue);
    return;
  }
  const int ansi = ansiOfVga[static_cast<size_t>(colour & 15)];
  AppendNumber(out, (ansi < 8 ? 30 : 90 - 8) + ansi + (background ? 10 : 0));
}

void AppendColours(std::string& out, TerminalPen& pen, int foreground, int background, TerminalColours colours) {
  if (pen.foreground == foreground && pen.background == background) return;
  out += "\x1b[";
  if (pen.foreground != foreground) {
    AppendColour(out, foreground, false, colours);
    if (pen.background != background) out += ';';
  }
  if (pen.background != background) AppendColour(out, background, true, colours);
  out += 'm';
  pen.foreground = foreground;
  pen.background = background;
}

}  // namespace

void ResizePicture(TerminalPicture& picture, int columns, int rows) {
  picture.columns = std::max(columns, 0);
  picture.rows = std::max(rows, 0);
  picture.cells.assign(static_cast<size_t>(picture.columns) * static_cast<size_t>(picture.rows), TerminalCell{});
}

void BlankPicture(TerminalPicture& picture) { std::fill(picture.cells.begin(), picture.cells.end(), TerminalCell{}); }

void ComposeTextPicture(const TextScreen& text, TerminalPicture& picture) {
  BlankPicture(picture);
  for (int row = 1; row <= textRows; ++row) {
    for (int column = 1; column <= textColumns; ++column) {
      const TextCell& cell = CellAt(text, column, row);
      PictureCell(picture, column - 1, row - 1) = {Cp437ToUnicode(cell.character),
                                                   static_cast<uint8_t>(cell.foreground & 15u),
                                                   static_cast<uint8_t>(cell.background & 15u)};
    }
  }
}

void ComposeTooSmallPicture(TerminalPicture& picture) {
  BlankPicture(picture);
  const std::string message = "This terminal has " + std::to_string(picture.columns) + " columns and " +
                              std::to_string(picture.rows) + " rows; poolsim needs at least " +
                              std::to_string(minimumColumns) + " columns and " + std::to_string(minimumRows) +
                              " rows. Please enlarge the terminal.";
  int column = 0;
  int row = 0;
  size_t at = 0;
  while (at < message.size() && row < picture.rows && picture.columns > 0) {
    const size_t end = std::min(message.find(' ', at), message.size());
    const int length = static_cast<int>(end - at);
    if (column > 0 && column + 1 + length > picture.columns) {
      column = 0;
      ++row;
      continue;
    }
    if (column > 0) ++column;
    for (size_t i = at; i < end && column < picture.columns; ++i) {
      PictureCell(picture, column++, row) = {static_cast<unsigned char>(message[i]), 15, 0};
    }
    at = end + 1;
  }
}

TerminalColours ColoursOffered(const char* colorTerm) {
  const std::string_view offered = colorTerm != nullptr ? colorTerm : "";
  return offered == "truecolor" || offered == "24bit" ? TerminalColours::trueColour : TerminalColours::ansi;
}

void ForgetPicture(TerminalPicture& shown) {
  for (TerminalCell& cell : shown.cells) cell.character = unknownCharacter;
}

void AppendClearScreen(TerminalPicture& shown, TerminalPen& pen, std::string& out) {
  // Cleared in black, not the terminal's own background, since every cell is then painted.
  out += "\x1b[0;37;40m\x1b[2J";
  pen = {};  // the colours that cleared it are the terminal's, not necessarily the VGA shades
  ForgetPicture(shown);
}

void AppendPictureChanges(const TerminalPicture& wanted, TerminalPicture& shown, TerminalPen& pen, std::string& out,
                          TerminalColours colours) {
  if (shown.columns != wanted.columns || shown.rows != wanted.rows) {
    ResizePicture(shown, wanted.columns, wanted.rows);
    ForgetPicture(shown);
  }
  for (int row = 0; row < wanted.rows; ++row) {
    for (int column = 0; column < wanted.columns; ++column) {
      const size_t index = static_cast<size_t>(row) * static_cast<size_t>(wanted.columns) + static_cast<size_t>(column);
      const TerminalCell& cell = wanted.cells[index];
      if (shown.cells[index] == cell) continue;
      if (pen.row != row + 1 || pen.column != column + 1) AppendMove(out, column + 1, row + 1);
      AppendColours(out, pen, cell.foreground, cell.background, colours);
      AppendUtf8(out, cell.character);
      shown.cells[index] = cell;
      pen.row = row + 1;
      pen.column = SurelyNarrow(cell.character) && column + 1 < wanted.columns ? column + 2 : 0;
    }
  }
}

void AppendTextCursor(const TextScreen& text, bool show, TerminalPen& pen, bool& cursorShown, std::string& out) {
  // After the window's last column the cursor waits there for the next character to wrap.
  const int column = std::min(text.window.x1 + text.cursorColumn - 1, text.window.x2);
  const int row = text.window.y1 + text.cursorRow - 1;
  show = show && column >= 1 && column <= textColumns && row >= 1 && row <= textRows;
  if (show) {
    if (pen.column != column || pen.row != row) {
      AppendMove(out, column, row);
      pen.column = column;
      pen.row = row;
    }
    if (!cursorShown) out += "\x1b[?25h";
  } else if (cursorShown) {
    out += "\x1b[?25l";
  }
  cursorShown = show;
}

}  // namespace poolsim::ui
