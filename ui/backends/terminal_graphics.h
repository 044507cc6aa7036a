// The graphics screen on a character terminal.
//
// Scaled down as pixels, the screen's 8x8 texts cannot be read on a terminal of fewer than some
// 320 columns, so the terminal lays the screen out anew in character cells: the status panel's
// texts in columns at the left, the command bar's texts along the bottom, the pool map in the room
// left over as half blocks (two map rows to a character, the whole pool in view however small the
// room, each half showing the colour most of its words have), the texts that stand over the map
// (the message box) where they stand on it, and the run's status line on the last row. The texts
// are the ones the program drew (Framebuffer::texts), the map's colours those of its blocks; the
// 640x480 picture itself is neither read as pictures of letters nor changed.
#pragma once

#include <string>

#include "ui/backends/terminal_picture.h"
#include "ui/framebuffer.h"

namespace poolsim::ui {

// A rectangle of character cells, counted from 0.
struct CellBox {
  int column = 0;
  int row = 0;
  int columns = 0;
  int rows = 0;
};

struct GraphicsLayout {
  CellBox panel;  // the status panel, in panelColumnCount columns side by side
  int panelColumnCount = 1;
  int panelColumnWidth = 0;  // one blank column parts two of them
  bool panelGaps = true;     // a blank row parts the panel's groups of rows
  CellBox bar;               // the command bar
  CellBox map;               // the pool map
  int statusRow = 0;         // the run's status line, the whole width
};

// Where everything goes on a terminal of at least 80x25: the panel in as few columns as its rows
// allow, the command bar beside it under the map where the width allows, else across the bottom.
GraphicsLayout LayOutGraphics(const Framebuffer& framebuffer, int columns, int rows);

// The picture of the graphics screen on a terminal of at least 80x25.
void ComposeGraphicsPicture(const Framebuffer& framebuffer, const std::string& statusLine, TerminalPicture& picture);

}  // namespace poolsim::ui
