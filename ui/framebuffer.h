// The 640x480 graphics screen: one palette index (0..15) a pixel, origin top-left, x to the right
// and y downwards. Rectangles include both corners. Every primitive clips to the screen, so no
// coordinate, however wild, writes outside the picture.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "ui/fonts.h"

namespace poolsim::ui {

constexpr int screenWidth = 640;
constexpr int screenHeight = 480;
constexpr int graphicsGlyphWidth = 8;  // every character of the graphics text is 8 pixels wide

// Where DrawText's (x, y) lies in the drawn text.
enum class Justify : uint8_t {
  leftTop,       // the text's top-left corner; the normal setting
  centreCentre,  // the middle of the text, both ways
};

// A text as drawn: where its top-left corner stands (whatever the justification), its colour and
// its characters. The framebuffer keeps these beside its pixels, so that a display which shows
// characters rather than pixels can show the texts of the screen as text.
struct DrawnText {
  int x = 0;
  int y = 0;
  uint8_t color = 15;
  std::string text;  // code page 437
  bool operator==(const DrawnText&) const = default;
};

struct Framebuffer {
  std::array<uint8_t, static_cast<size_t>(screenWidth) * screenHeight> pixels{};  // row after row
  // The texts that stand on the screen. A text is forgotten once clearing, a fill, an image or
  // another text covers any pixel of it. Outlines and pixels are not followed: neither the pool
  // map nor the splash picture ever crosses a text.
  std::vector<DrawnText> texts;
  uint8_t color = 15;      // drawing colour of outlines, text and pixels
  uint8_t fillColor = 15;  // solid fill of FillRectangle
  Justify justify = Justify::leftTop;
  Font font;  // 8x8 glyphs of the graphics text
};

// A rectangle of pixels taken from the screen, row after row.
struct Image {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> pixels;  // pixels only: a text under a put image is forgotten
};

void ClearScreen(Framebuffer& screen);  // every pixel colour 0
// Colours are taken modulo 16, so the picture only ever holds palette indices.
void SetColor(Framebuffer& screen, int color);
void SetFillColor(Framebuffer& screen, int color);
void SetTextJustify(Framebuffer& screen, Justify justify);

// One-pixel outline in the drawing colour. Corners may come in any order.
void DrawRectangle(Framebuffer& screen, int x1, int y1, int x2, int y2);
// Solid area in the fill colour, without outline.
void FillRectangle(Framebuffer& screen, int x1, int y1, int x2, int y2);
void PutPixel(Framebuffer& screen, int x, int y, int color);
// Colour 0 outside the screen.
uint8_t GetPixel(const Framebuffer& screen, int x, int y);

// Code page 437 text in the drawing colour; only set glyph pixels are drawn, the rest stays.
void DrawText(Framebuffer& screen, int x, int y, const std::string& text);

// Bytes an image of the area (x1, y1)-(x2, y2) holds.
size_t ImageSize(int x1, int y1, int x2, int y2);
// The area's pixels; parts outside the screen read as colour 0.
Image CaptureImage(const Framebuffer& screen, int x1, int y1, int x2, int y2);
// Replaces the pixels under the image, its top-left corner at (x, y).
void PutImage(Framebuffer& screen, int x, int y, const Image& image);

}  // namespace poolsim::ui
