#include "ui/framebuffer.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace poolsim::ui {
namespace {

uint8_t* Row(Framebuffer& screen, int y) { return screen.pixels.data() + static_cast<ptrdiff_t>(y) * screenWidth; }

// Clips a span of one row; nothing happens when it lies off screen.
void HorizontalLine(Framebuffer& screen, int x1, int x2, int y, uint8_t color) {
  if (y < 0 || y >= screenHeight) return;
  x1 = std::max(x1, 0);
  x2 = std::min(x2, screenWidth - 1);
  if (x1 > x2) return;
  std::memset(Row(screen, y) + x1, color, static_cast<size_t>(x2 - x1 + 1));
}

void VerticalLine(Framebuffer& screen, int x, int y1, int y2, uint8_t color) {
  if (x < 0 || x >= screenWidth) return;
  y1 = std::max(y1, 0);
  y2 = std::min(y2, screenHeight - 1);
  for (int y = y1; y <= y2; ++y) Row(screen, y)[x] = color;
}

uint8_t PaletteIndex(int color) { return static_cast<uint8_t>(static_cast<unsigned>(color) & 0x0Fu); }

constexpr int glyphHeight = 8;

bool TextTouches(const DrawnText& text, long long x1, long long y1, long long x2, long long y2) {
  const long long right = text.x + static_cast<long long>(text.text.size()) * graphicsGlyphWidth - 1;
  return text.x <= x2 && right >= x1 && text.y <= y2 && text.y + glyphHeight - 1 >= y1;
}

// Forgets the texts that the area (x1, y1)-(x2, y2) covers in part or whole. The characters of the
// first one forgotten are handed back, so that a text drawn again in its place (a panel value on
// every cycle) needs no new allocation.
std::string ForgetTextsUnder(Framebuffer& screen, long long x1, long long y1, long long x2, long long y2) {
  std::vector<DrawnText>& texts = screen.texts;
  std::string spare;
  bool spareTaken = false;
  size_t kept = 0;
  for (size_t i = 0; i < texts.size(); ++i) {
    if (TextTouches(texts[i], x1, y1, x2, y2)) {
      if (!spareTaken) spare = std::move(texts[i].text);
      spareTaken = true;
      continue;
    }
    if (kept != i) texts[kept] = std::move(texts[i]);
    ++kept;
  }
  texts.resize(kept);
  return spare;
}

}  // namespace

void ClearScreen(Framebuffer& screen) {
  screen.pixels.fill(0);
  screen.texts.clear();
}
void SetColor(Framebuffer& screen, int color) { screen.color = PaletteIndex(color); }
void SetFillColor(Framebuffer& screen, int color) { screen.fillColor = PaletteIndex(color); }
void SetTextJustify(Framebuffer& screen, Justify justify) { screen.justify = justify; }

// The common case of a rectangle wholly on screen takes two short row fills and no per-pixel
// clipping.
void DrawRectangle(Framebuffer& screen, int x1, int y1, int x2, int y2) {
  if (x1 > x2) std::swap(x1, x2);
  if (y1 > y2) std::swap(y1, y2);
  const uint8_t color = screen.color;
  if (x1 >= 0 && y1 >= 0 && x2 < screenWidth && y2 < screenHeight) {
    const size_t width = static_cast<size_t>(x2 - x1 + 1);
    std::memset(Row(screen, y1) + x1, color, width);
    std::memset(Row(screen, y2) + x1, color, width);
    for (int y = y1 + 1; y < y2; ++y) {
      uint8_t* row = Row(screen, y);
      row[x1] = color;
      row[x2] = color;
    }
    return;
  }
  // An edge beyond the screen stays beyond it when pulled in to one pixel outside, and the sums
  // below cannot overflow.
  x1 = std::clamp(x1, -1, screenWidth);
  x2 = std::clamp(x2, -1, screenWidth);
  y1 = std::clamp(y1, -1, screenHeight);
  y2 = std::clamp(y2, -1, screenHeight);
  HorizontalLine(screen, x1, x2, y1, color);
  HorizontalLine(screen, x1, x2, y2, color);
  VerticalLine(screen, x1, y1 + 1, y2 - 1, color);
  VerticalLine(screen, x2, y1 + 1, y2 - 1, color);
}

void FillRectangle(Framebuffer& screen, int x1, int y1, int x2, int y2) {
  if (x1 > x2) std::swap(x1, x2);
  if (y1 > y2) std::swap(y1, y2);
  if (!screen.texts.empty()) ForgetTextsUnder(screen, x1, y1, x2, y2);
  y1 = std::max(y1, 0);
  y2 = std::min(y2, screenHeight - 1);
  for (int y = y1; y <= y2; ++y) HorizontalLine(screen, x1, x2, y, screen.fillColor);
}

void PutPixel(Framebuffer& screen, int x, int y, int color) {
  if (x < 0 || y < 0 || x >= screenWidth || y >= screenHeight) return;
  Row(screen, y)[x] = PaletteIndex(color);
}

uint8_t GetPixel(const Framebuffer& screen, int x, int y) {
  if (x < 0 || y < 0 || x >= screenWidth || y >= screenHeight) return 0;
  return screen.pixels[static_cast<size_t>(y) * screenWidth + static_cast<size_t>(x)];
}

void DrawText(Framebuffer& screen, int x, int y, const std::string& text) {
  const Font& font = screen.font;
  if (font.height == 0 || text.empty()) return;
  // Widths are computed in 64 bits: a text may be up to 255 characters and x any int.
  long long left = x;
  long long top = y;
  if (screen.justify == Justify::centreCentre) {
    left -= static_cast<long long>(text.size()) * graphicsGlyphWidth / 2;
    top -= font.height / 2;
  }
  const long long right = left + static_cast<long long>(text.size()) * graphicsGlyphWidth - 1;
  if (right >= 0 && left < screenWidth && top + glyphHeight > 0 && top < screenHeight) {
    DrawnText* last = screen.texts.empty() ? nullptr : &screen.texts.back();
    if (last != nullptr && last->x == left && last->y == top && last->text.size() == text.size()) {
      // The same cells as the text drawn last, which forgot every text under it then; those drawn
      // before it stay clear of it, so it is the only one to go (the key indicator, every cycle).
      last->color = screen.color;
      last->text.assign(text);
    } else {
      std::string characters = ForgetTextsUnder(screen, left, top, right, top + glyphHeight - 1);
      characters.assign(text);
      screen.texts.push_back({static_cast<int>(left), static_cast<int>(top), screen.color, std::move(characters)});
    }
  }
  for (size_t i = 0; i < text.size(); ++i) {
    const long long glyphLeft = left + static_cast<long long>(i) * graphicsGlyphWidth;
    if (glyphLeft >= screenWidth) break;
    if (glyphLeft + graphicsGlyphWidth <= 0) continue;
    const uint8_t* rows = GlyphRows(font, static_cast<uint8_t>(text[i]));
    for (int row = 0; row < font.height; ++row) {
      const long long py = top + row;
      if (py < 0 || py >= screenHeight || rows[row] == 0) continue;
      uint8_t* line = Row(screen, static_cast<int>(py));
      for (int column = 0; column < graphicsGlyphWidth; ++column) {
        const long long px = glyphLeft + column;
        if ((rows[row] & (0x80 >> column)) != 0 && px >= 0 && px < screenWidth) line[px] = screen.color;
      }
    }
  }
}

size_t ImageSize(int x1, int y1, int x2, int y2) {
  const long long width = std::abs(static_cast<long long>(x2) - x1) + 1;
  const long long height = std::abs(static_cast<long long>(y2) - y1) + 1;
  return static_cast<size_t>(width * height);
}

Image CaptureImage(const Framebuffer& screen, int x1, int y1, int x2, int y2) {
  if (x1 > x2) std::swap(x1, x2);
  if (y1 > y2) std::swap(y1, y2);
  // An area larger than the screen holds nothing but the screen and black around it; keep the
  // corners near the screen so the image stays small even for absurd coordinates.
  x1 = std::clamp(x1, -screenWidth, 2 * screenWidth);
  x2 = std::clamp(x2, -screenWidth, 2 * screenWidth);
  y1 = std::clamp(y1, -screenHeight, 2 * screenHeight);
  y2 = std::clamp(y2, -screenHeight, 2 * screenHeight);
  Image image;
  image.width = x2 - x1 + 1;
  image.height = y2 - y1 + 1;
  image.pixels.resize(static_cast<size_t>(image.width) * static_cast<size_t>(image.height));
  size_t at = 0;
  for (int y = y1; y <= y2; ++y) {
    for (int x = x1; x <= x2; ++x) image.pixels[at++] = GetPixel(screen, x, y);
  }
  return image;
}

void PutImage(Framebuffer& screen, int x, int y, const Image& image) {
  if (image.width <= 0 || image.height <= 0 ||
      image.pixels.size() < static_cast<size_t>(image.width) * static_cast<size_t>(image.height)) {
    return;
  }
  if (!screen.texts.empty()) {
    ForgetTextsUnder(screen, x, y, static_cast<long long>(x) + image.width - 1,
                     static_cast<long long>(y) + image.height - 1);
  }
  for (int row = 0; row < image.height; ++row) {
    const long long py = static_cast<long long>(y) + row;
    if (py < 0 || py >= screenHeight) continue;
    for (int column = 0; column < image.width; ++column) {
      const long long px = static_cast<long long>(x) + column;
      if (px < 0 || px >= screenWidth) continue;
      Row(screen, static_cast<int>(py))[px] = PaletteIndex(
          image.pixels[static_cast<size_t>(row) * static_cast<size_t>(image.width) + static_cast<size_t>(column)]);
    }
  }
}

}  // namespace poolsim::ui
