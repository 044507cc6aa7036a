#include "ui/backends/terminal_graphics.h"

#include <algorithm>
#include <array>
#include <vector>

#include "ui/code_page_437.h"
#include "ui/pool_map.h"

namespace poolsim::ui {
namespace {

// The screen as the program lays it out: the panel's frame ends at x = 137 and its texts begin at
// x = 5; the command bar's frame begins at y = 386 and its texts at x = 140.
constexpr int panelRight = 137;
constexpr int panelTextLeft = 5;
constexpr int barTop = 386;
constexpr int barTextLeft = 140;
constexpr int glyphHeight = 8;
constexpr int barColumns = (screenWidth - barTextLeft) / graphicsGlyphWidth;
constexpr int barLeastRows = 4;      // three rows of keys and the size legend
constexpr int panelLeastWidth = 16;  // labels and right-aligned values fill 16 characters
// Panel rows are 10 pixels apart; a larger step starts a new group of rows.
constexpr int panelRowStep = 12;

constexpr uint8_t statusForeground = 0;
constexpr uint8_t statusBackground = 7;

enum class Area { panel, bar, map };

Area AreaOf(const DrawnText& text) {
  if (text.x < panelRight) return Area::panel;
  return text.y >= barTop ? Area::bar : Area::map;
}

// Texts that overlap one another vertically share a line.
struct Line {
  int y = 0;
  std::vector<const DrawnText*> texts;
  int left = 0;   // pixels, the leftmost text's x
  int right = 0;  // pixels, one past the rightmost character
};

// A text in colour 0 is the pending-key indicator rubbed out: black on black, nothing to show.
std::vector<Line> LinesOf(const Framebuffer& framebuffer, Area area) {
  std::vector<const DrawnText*> texts;
  for (const DrawnText& text : framebuffer.texts) {
    if (AreaOf(text) == area && text.color != 0 && !text.text.empty()) texts.push_back(&text);
  }
  std::stable_sort(texts.begin(), texts.end(),
                   [](const DrawnText* a, const DrawnText* b) { return a->y != b->y ? a->y < b->y : a->x < b->x; });
  std::vector<Line> lines;
  for (const DrawnText* text : texts) {
    const int right = text->x + static_cast<int>(text->text.size()) * graphicsGlyphWidth;
    if (lines.empty() || text->y >= lines.back().y + glyphHeight) lines.push_back({text->y, {}, text->x, right});
    Line& line = lines.back();
    line.texts.push_back(text);
    line.left = std::min(line.left, text->x);
    line.right = std::max(line.right, right);
  }
  return lines;
}

// The character column of pixel x, counted from the text origin `left`, to the nearest cell.
int ColumnOf(int x, int left) { return std::max(0, (x - left + graphicsGlyphWidth / 2) / graphicsGlyphWidth); }

int WidthOf(const Line& line, int left) {
  int width = 0;
  for (const DrawnText* text : line.texts) {
    width = std::max(width, ColumnOf(text->x, left) + static_cast<int>(text->text.size()));
  }
  return width;
}

// The line's texts from `column` on, each character where its pixels stand, cut at `limit`.
void PutLine(TerminalPicture& picture, const Line& line, int left, int column, int row, int limit, uint8_t background) {
  if (row < 0 || row >= picture.rows) return;
  limit = std::min(limit, picture.columns);
  for (const DrawnText* text : line.texts) {
    int at = column + ColumnOf(text->x, left);
    for (const char c : text->text) {
      if (at >= limit) break;
      if (at >= 0) PictureCell(picture, at, row) = {Cp437ToUnicode(static_cast<uint8_t>(c)), text->color, background};
      ++at;
    }
  }
}

// Where each panel line goes: its column of the panel and its row in it.
struct PanelPlan {
  int columnCount = 1;
  std::vector<std::pair<int, int>> places;
};

// Fills the columns top to bottom, a group of rows staying together where it fits.
PanelPlan PlanPanel(const std::vector<Line>& lines, int rows, bool gaps) {
  PanelPlan plan;
  int column = 0;
  int row = 0;
  for (size_t first = 0; first < lines.size();) {
    size_t end = first + 1;
    while (end < lines.size() && lines[end].y - lines[end - 1].y <= panelRowStep) ++end;
    const int size = static_cast<int>(end - first);
    if (row > 0) {
      const int start = row + (gaps ? 1 : 0);
      if (start + size <= rows) {
        row = start;
      } else {
        ++column;
        row = 0;
      }
    }
    for (size_t i = first; i < end; ++i) {
      if (row >= rows) {
        ++column;
        row = 0;
      }
      plan.places.emplace_back(column, row++);
    }
    first = end;
  }
  plan.columnCount = column + 1;
  return plan;
}

// One column with gaps reads best, then one column without; else as many columns as it takes.
PanelPlan BestPanelPlan(const std::vector<Line>& lines, int rows, bool& gaps) {
  gaps = true;
  PanelPlan plan = PlanPanel(lines, rows, true);
  if (plan.columnCount == 1) return plan;
  PanelPlan packed = PlanPanel(lines, rows, false);
  if (packed.columnCount == 1) {
    gaps = false;
    return packed;
  }
  return plan;
}

struct Laid {
  GraphicsLayout layout;
  PanelPlan panelPlan;
};

Laid LayOut(const std::vector<Line>& panelLines, const std::vector<Line>& barLines, int columns, int rows) {
  Laid laid;
  GraphicsLayout& layout = laid.layout;
  layout.statusRow = rows - 1;
  const int usable = rows - 1;
  const int barRows = std::max(barLeastRows, static_cast<int>(barLines.size()));
  int width = panelLeastWidth;
  for (const Line& line : panelLines) width = std::max(width, WidthOf(line, panelTextLeft));
  layout.panelColumnWidth = width;
  auto panelWidth = [&](const PanelPlan& plan) { return plan.columnCount * (width + 1) - 1; };

  // Beside the panel, under the map, as on the screen itself.
  laid.panelPlan = BestPanelPlan(panelLines, usable, layout.panelGaps);
  int panelColumns = panelWidth(laid.panelPlan);
  const bool barBeside = panelColumns + 1 + barColumns <= columns;
  if (barBeside) {
    layout.panel = {0, 0, panelColumns, usable};
    layout.bar = {panelColumns + 1, usable - barRows, columns - panelColumns - 1, barRows};
  } else {
    laid.panelPlan = BestPanelPlan(panelLines, usable - barRows, layout.panelGaps);
    panelColumns = panelWidth(laid.panelPlan);
    layout.panel = {0, 0, panelColumns, usable - barRows};
    layout.bar = {0, usable - barRows, columns, barRows};
  }
  layout.panelColumnCount = laid.panelPlan.columnCount;
  const int mapLeft = std::min(columns, panelColumns + 1);
  layout.map = {mapLeft, 0, columns - mapLeft, std::max(0, usable - barRows)};
  return laid;
}

// The colour most of the words in columns [c0, c1) and rows [r0, r1) of the map have; in a tie a
// colour beats black, so a sparse pool stays visible.
uint8_t MajorityColour(const std::array<uint8_t, engine::poolSize>& words, int c0, int c1, int r0, int r1) {
  std::array<int, 16> counts{};
  for (int r = r0; r < r1; ++r) {
    const uint8_t* row = words.data() + static_cast<size_t>(r) * mapColumns;
    for (int c = c0; c < c1; ++c) ++counts[row[c] & 15u];
  }
  int best = 0;
  for (int colour = 1; colour < 16; ++colour) {
    const int count = counts[static_cast<size_t>(colour)];
    const int bestCount = counts[static_cast<size_t>(best)];
    if (count > bestCount || (best == 0 && count > 0 && count == bestCount)) best = colour;
  }
  return static_cast<uint8_t>(best);
}

// The words that part `index` of `parts` covers; at least one, also where parts outnumber words.
std::pair<int, int> Share(int index, int parts, int total) {
  const int first = index * total / parts;
  return {first, std::max(first + 1, (index + 1) * total / parts)};
}

void PutMap(const Framebuffer& framebuffer, const CellBox& box, TerminalPicture& picture) {
  if (box.columns <= 0 || box.rows <= 0) return;
  std::array<uint8_t, engine::poolSize> words;
  for (int32_t address = 0; address < engine::poolSize; ++address) {
    const MapRect rect = MapCellRect(address);
    words[static_cast<size_t>(address)] = GetPixel(framebuffer, rect.x1, rect.y1);
  }
  const int halves = 2 * box.rows;
  for (int row = 0; row < box.rows; ++row) {
    const auto [upper0, upper1] = Share(2 * row, halves, mapRows);
    const auto [lower0, lower1] = Share(2 * row + 1, halves, mapRows);
    for (int column = 0; column < box.columns; ++column) {
      const auto [c0, c1] = Share(column, box.columns, mapColumns);
      const uint8_t upper = MajorityColour(words, c0, c1, upper0, upper1);
      const uint8_t lower = MajorityColour(words, c0, c1, lower0, lower1);
      PictureCell(picture, box.column + column, box.row + row) =
          upper == lower ? TerminalCell{U' ', upper, lower} : TerminalCell{U'\u2580', upper, lower};
    }
  }
}

// The colour under a text: the most frequent of its area's pixels that are not the text's own.
uint8_t ColourUnder(const Framebuffer& framebuffer, const Line& line) {
  std::array<int, 16> counts{};
  for (int y = line.y; y < line.y + glyphHeight; ++y) {
    for (int x = line.left; x < line.right; ++x) ++counts[GetPixel(framebuffer, x, y)];
  }
  for (const DrawnText* text : line.texts) counts[text->color & 15u] = 0;
  return static_cast<uint8_t>(std::max_element(counts.begin(), counts.end()) - counts.begin());
}

// Texts over the map (the message box) go where their middle stands on the scaled map, one line a
// row at least, in the colour of what lies under them.
void PutMapTexts(const Framebuffer& framebuffer, const CellBox& box, TerminalPicture& picture) {
  if (box.columns <= 0 || box.rows <= 0) return;
  const MapRect first = MapCellRect(0);
  int lastRow = -1;
  for (const Line& line : LinesOf(framebuffer, Area::map)) {
    const int length = (line.right - line.left) / graphicsGlyphWidth;
    const int wordColumn = std::clamp(((line.left + line.right) / 2 - first.x1) / 2, 0, mapColumns - 1);
    const int wordRow = std::clamp((line.y + glyphHeight / 2 - first.y1) / 3, 0, mapRows - 1);
    int row = box.row + wordRow * 2 * box.rows / mapRows / 2;
    row = std::min(std::max(row, lastRow + 1), box.row + box.rows - 1);
    lastRow = row;
    const int middle = box.column + wordColumn * box.columns / mapColumns;
    const int start = std::max(box.column, std::min(middle - length / 2, box.column + box.columns - length));
    PutLine(picture, line, line.left, start, row, box.column + box.columns, ColourUnder(framebuffer, line));
  }
}

}  // namespace

GraphicsLayout LayOutGraphics(const Framebuffer& framebuffer, int columns, int rows) {
  return LayOut(LinesOf(framebuffer, Area::panel), LinesOf(framebuffer, Area::bar), columns, rows).layout;
}

void ComposeGraphicsPicture(const Framebuffer& framebuffer, const std::string& statusLine, TerminalPicture& picture) {
  BlankPicture(picture);
  if (picture.columns <= 0 || picture.rows <= 1) return;
  const std::vector<Line> panelLines = LinesOf(framebuffer, Area::panel);
  const std::vector<Line> barLines = LinesOf(framebuffer, Area::bar);
  const Laid laid = LayOut(panelLines, barLines, picture.columns, picture.rows);
  const GraphicsLayout& layout = laid.layout;

  PutMap(framebuffer, layout.map, picture);
  PutMapTexts(framebuffer, layout.map, picture);
  for (size_t i = 0; i < panelLines.size(); ++i) {
    const auto [column, row] = laid.panelPlan.places[i];
    const int left = layout.panel.column + column * (layout.panelColumnWidth + 1);
    PutLine(picture, panelLines[i], panelTextLeft, left, layout.panel.row + row, left + layout.panelColumnWidth, 0);
  }
  for (size_t i = 0; i < barLines.size() && static_cast<int>(i) < layout.bar.rows; ++i) {
    PutLine(picture, barLines[i], barTextLeft, layout.bar.column, layout.bar.row + static_cast<int>(i),
            layout.bar.column + layout.bar.columns, 0);
  }
  for (int column = 0; column < picture.columns; ++column) {
    const char32_t c = static_cast<size_t>(column) < statusLine.size()
                           ? Cp437ToUnicode(static_cast<uint8_t>(statusLine[static_cast<size_t>(column)]))
                           : U' ';
    PictureCell(picture, column, layout.statusRow) = {c, statusForeground, statusBackground};
  }
}

}  // namespace poolsim::ui
