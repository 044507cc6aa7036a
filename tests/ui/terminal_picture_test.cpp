// The terminal's picture: what is composed from the two screens and what is sent to show it.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "ui/backends/terminal_picture.h"
#include "ui/palette.h"
#include "ui/text_screen.h"

namespace poolsim::ui {
namespace {

// The ANSI colours by their names, as VGA colour numbers: black, red, green, yellow (VGA's brown),
// blue, magenta, cyan, white (VGA's light grey), then the bright ones.
uint8_t VgaOfAnsi(int ansi) {
  constexpr uint8_t vga[16] = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};
  return vga[ansi];
}

uint8_t VgaOfRgb(int red, int green, int blue) {
  for (size_t i = 0; i < vgaPalette.size(); ++i) {
    if (vgaPalette[i].red == red && vgaPalette[i].green == green && vgaPalette[i].blue == blue) {
      return static_cast<uint8_t>(i);
    }
  }
  ADD_FAILURE() << "no VGA colour is " << red << "," << green << "," << blue;
  return 0;
}

// Plays the bytes as a terminal would: cursor moves, the 16 colours, UTF-8 characters. It draws the
// PC's symbols two columns wide, as some terminals do, so output that trusts their width shows up.
struct EmulatedTerminal {
  // The size must equal that of the picture under test, because the tests compare the two cell
  // arrays as a whole.
  explicit EmulatedTerminal(int columns, int rows) { ResizePicture(screen, columns, rows); }

  void Play(const std::string& bytes) {
    size_t at = 0;
    while (at < bytes.size()) {
      if (bytes[at] == '\x1b') {
        ASSERT_LT(at + 1, bytes.size());
        ASSERT_EQ(bytes[at + 1], '[') << "only control sequences are expected";
        size_t end = at + 2;
        while (end < bytes.size() && !(bytes[end] >= 0x40 && bytes[end] <= 0x7E)) ++end;
        ASSERT_LT(end, bytes.size());
        Control(bytes.substr(at + 2, end - at - 2), bytes[end]);
        at = end + 1;
        continue;
      }
      const auto lead = static_cast<unsigned char>(bytes[at]);
      const int length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
      char32_t c = length == 1 ? lead : lead & (0xFFu >> (length + 1));
      for (int i = 1; i < length; ++i)
        c = (c << 6) | (static_cast<unsigned char>(bytes[at + static_cast<size_t>(i)]) & 0x3Fu);
      at += static_cast<size_t>(length);
      ASSERT_TRUE(column >= 1 && column <= screen.columns && row >= 1 && row <= screen.rows)
          << "character written at an unknown place";
      screen.cells[static_cast<size_t>((row - 1) * screen.columns + column - 1)] = {c, foreground, background};
      const bool wide = c >= 0x2000 && !(c >= 0x2500 && c <= 0x259F);
      column = std::min(column + (wide ? 2 : 1), screen.columns);
      bytesOfCharacters += static_cast<size_t>(length);
    }
  }

  void Control(const std::string& parameters, char final) {
    std::vector<int> numbers{0};
    for (const char p : parameters) {
      if (p == ';')
        numbers.push_back(0);
      else if (p >= '0' && p <= '9')
        numbers.back() = numbers.back() * 10 + (p - '0');
      else
        return;  // private modes such as cursor visibility leave the picture alone
    }
    if (final == 'H') {
      row = numbers[0];
      column = numbers.size() > 1 ? numbers[1] : 1;
    } else if (final == 'm') {
      for (size_t i = 0; i < numbers.size(); ++i) {
        const int n = numbers[i];
        if (n == 0)
          foreground = 7, background = 0;
        else if (n >= 30 && n <= 37)
          foreground = VgaOfAnsi(n - 30);
        else if (n >= 90 && n <= 97)
          foreground = VgaOfAnsi(n - 90 + 8);
        else if (n >= 40 && n <= 47)
          background = VgaOfAnsi(n - 40);
        else if (n >= 100 && n <= 107)
          background = VgaOfAnsi(n - 100 + 8);
        else if ((n == 38 || n == 48) && i + 4 < numbers.size() && numbers[i + 1] == 2) {
          (n == 38 ? foreground : background) = VgaOfRgb(numbers[i + 2], numbers[i + 3], numbers[i + 4]);
          i += 4;
        } else {
          ADD_FAILURE() << "unexpected colour " << n;
        }
      }
    } else {
      ADD_FAILURE() << "unexpected control sequence " << parameters << final;
    }
  }

  TerminalPicture screen;
  int column = 0;  // 0: not yet placed
  int row = 0;
  uint8_t foreground = 7;
  uint8_t background = 0;
  size_t bytesOfCharacters = 0;
};

// The characters mix one, two and three UTF-8 bytes and both widths of the emulated terminal.
// Braces evaluate their values from left to right, so a given generator state yields the same
// picture each time.
TerminalPicture RandomPicture(std::mt19937& random, int columns, int rows) {
  const char32_t characters[] = {U' ', U'a', U'Z', U'\u2580', U'\u2588', U'\u263A', U'\u2665', U'\u00E4', U'\u221E'};
  TerminalPicture picture;
  ResizePicture(picture, columns, rows);
  for (TerminalCell& cell : picture.cells) {
    cell = {characters[random() % std::size(characters)], static_cast<uint8_t>(random() % 16),
            static_cast<uint8_t>(random() % 16)};
  }
  return picture;
}

// In both colour modes: the emulator reads the ANSI colours by their names and the 24-bit ones by
// their shades, so a colour sent as another shows up.
TEST(TerminalPicture, ChangesSentReproduceThePicture) {
  for (const TerminalColours colours : {TerminalColours::ansi, TerminalColours::trueColour}) {
    std::mt19937 random(7);
    EmulatedTerminal terminal(30, 8);
    TerminalPicture shown;
    TerminalPen pen;
    TerminalPicture wanted = RandomPicture(random, 30, 8);
    std::string out;
    AppendPictureChanges(wanted, shown, pen, out, colours);
    terminal.Play(out);
    EXPECT_EQ(terminal.screen.cells, wanted.cells);
    EXPECT_EQ(shown.cells, wanted.cells);

    for (int round = 0; round < 50; ++round) {
      const TerminalPicture next = RandomPicture(random, 30, 8);
      for (size_t i = 0; i < wanted.cells.size(); ++i) {
        if (random() % 10 == 0) wanted.cells[i] = next.cells[i];
      }
      out.clear();
      AppendPictureChanges(wanted, shown, pen, out, colours);
      terminal.Play(out);
      ASSERT_EQ(terminal.screen.cells, wanted.cells) << "round " << round;
    }
  }
}

TEST(TerminalPicture, OnlyChangedCellsAreSent) {
  TerminalPicture wanted;
  ResizePicture(wanted, 80, 25);
  TerminalPicture shown;
  TerminalPen pen;
  std::string out;
  AppendPictureChanges(wanted, shown, pen, out);
  EmulatedTerminal terminal(80, 25);
  terminal.Play(out);
  EXPECT_EQ(terminal.bytesOfCharacters, 80u * 25u) << "an unknown terminal gets every cell";

  out.clear();
  AppendPictureChanges(wanted, shown, pen, out);
  EXPECT_EQ(out, "") << "an unchanged picture costs nothing";

  // Row 5, column 10 counted from 0, which is 6;11 in a cursor move.
  wanted.cells[5 * 80 + 10] = {U'\u2588', 14, 1};
  wanted.cells[5 * 80 + 11] = {U'x', 14, 1};
  out.clear();
  AppendPictureChanges(wanted, shown, pen, out);
  terminal.bytesOfCharacters = 0;
  terminal.Play(out);
  EXPECT_EQ(terminal.bytesOfCharacters, 4u) << "two cells: one of three UTF-8 bytes and one of one";
  // One move (ESC [6;11H, 7 bytes), one colour change (ESC [96;41m, 8 bytes) and 4 bytes of
  // characters make 19. A second move or colour change for the neighbouring cell would exceed the
  // limit.
  EXPECT_LT(out.size(), 24u) << out;
  EXPECT_EQ(terminal.screen.cells, wanted.cells);
}

TEST(TerminalPicture, TextScreenShowsCodePage437InItsColours) {
  TextScreen text;
  SetTextColor(text, 14);
  SetBackgroundColor(text, 1);
  MoveCursor(text, 79, 25);
  // Code 1 must appear as a symbol, not act as a control code. The second character fills the
  // screen's last cell, which must not scroll the row away before it is composed.
  WriteText(text, std::string("\xdb\x01"));
  TerminalPicture picture;
  ResizePicture(picture, 100, 30);
  ComposeTextPicture(text, picture);
  // Counts from 0, unlike MoveCursor: column 79, row 25 of the text screen is at(78, 24).
  const auto at = [&](int column, int row) { return picture.cells[static_cast<size_t>(row * 100 + column)]; };
  EXPECT_EQ(at(78, 24), (TerminalCell{U'\u2588', 14, 1}));
  EXPECT_EQ(at(79, 24), (TerminalCell{U'\u263A', 14, 1}));
  EXPECT_EQ(at(0, 0), (TerminalCell{U' ', 7, 0}));
  EXPECT_EQ(at(80, 24), TerminalCell{}) << "beyond the text screen the terminal stays blank";
  EXPECT_EQ(at(5, 27), TerminalCell{});
}

TEST(TerminalPicture, TooSmallTerminalIsAskedToGrow) {
  TerminalPicture picture;
  ResizePicture(picture, 30, 12);
  ComposeTooSmallPicture(picture);
  std::string words;
  for (int row = 0; row < picture.rows; ++row) {
    std::string line;
    for (int column = 0; column < picture.columns; ++column) {
      line += static_cast<char>(picture.cells[static_cast<size_t>(row * picture.columns + column)].character);
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    if (line.empty()) continue;
    EXPECT_NE(line.front(), ' ') << "row " << row;
    // Joining the rows with single spaces makes the check independent of where lines break, yet a
    // word split across two rows would still show.
    if (!words.empty()) words += ' ';
    words += line;
  }
  EXPECT_EQ(words,
            "This terminal has 30 columns and 12 rows; poolsim needs at least 80 columns and 25 rows. Please "
            "enlarge the terminal.");
}

// The cursor stands where the next character goes: past a window's last column it waits on that
// column (a line input that filled its window), and it is hidden rather than placed off the screen.
TEST(TerminalPicture, TextCursorShowsWhereTheNextCharacterGoes) {
  TextScreen text;
  SetWindow(text, 10, 5, 20, 7);
  text.cursorColumn = 12;  // one past the window's 11 columns
  TerminalPen pen;
  bool cursorShown = false;
  std::string out;
  AppendTextCursor(text, true, pen, cursorShown, out);
  EXPECT_EQ(out, "\x1b[5;20H\x1b[?25h");
  EXPECT_TRUE(cursorShown);
  out.clear();
  AppendTextCursor(text, true, pen, cursorShown, out);
  EXPECT_EQ(out, "") << "where it already is, and already shown";

  text.cursorColumn = 3;
  text.cursorRow = 2;
  AppendTextCursor(text, true, pen, cursorShown, out);
  EXPECT_EQ(out, "\x1b[6;12H");
  out.clear();
  AppendTextCursor(text, false, pen, cursorShown, out);
  EXPECT_EQ(out, "\x1b[?25l") << "the graphics screen, or a terminal too small";
  EXPECT_FALSE(cursorShown);

  text.cursorRow = 25;  // row 29 of the screen: below its last row
  out.clear();
  AppendTextCursor(text, true, pen, cursorShown, out);
  EXPECT_EQ(out, "");
  EXPECT_FALSE(cursorShown);
}

}  // namespace
}  // namespace poolsim::ui
