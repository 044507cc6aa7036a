// A hand-made font, screens and a PNG reader for the screen-service tests.
#pragma once

#include <png.h>

#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "files.h"
#include "scratch_directory.h"
#include "ui/fonts.h"
#include "ui/screen.h"

namespace poolsim::ui::testing {

// The project-wide helpers, under the names the screen-service tests use.
using poolsim::testing::InScratchDirectory;
using poolsim::testing::ReadFile;
using poolsim::testing::ScratchDirectory;
using poolsim::testing::WriteFile;

// A font whose glyphs tell position and bit order apart: every glyph but the blank is a full
// block, except 'L', which is its left column and bottom row.
inline Font BlockFont(int height = 8) {
  Font font;
  font.height = height;
  font.rows.assign(256 * static_cast<size_t>(height), 0xFF);
  font.present.fill(true);
  for (int row = 0; row < height; ++row) {
    font.rows[' ' * static_cast<size_t>(height) + static_cast<size_t>(row)] = 0x00;
    font.rows['L' * static_cast<size_t>(height) + static_cast<size_t>(row)] = row == height - 1 ? 0xFF : 0x80;
  }
  return font;
}

inline std::unique_ptr<Screen> MakeScreen() {
  auto screen = std::make_unique<Screen>();
  screen->framebuffer.font = BlockFont();
  screen->textFont = BlockFont(16);
  return screen;
}

inline void PushKeys(Screen& screen, const std::string& codes) {
  for (const char c : codes) common::PushKey(screen.keys, static_cast<uint8_t>(c));
}

// A PNG as it is stored: the colour type, the bit depth, the palette and the raw sample values.
struct StoredPng {
  int width = 0;
  int height = 0;
  int colorType = -1;
  int bitDepth = 0;
  std::vector<png_color> palette;
  std::vector<uint8_t> pixels;  // one byte a pixel, row after row (8-bit images only)
};

inline StoredPng ReadStoredPng(const std::string& path) {
  StoredPng result;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) throw std::runtime_error("cannot open " + path);
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(file);
    throw std::runtime_error("not a readable PNG: " + path);
  }
  png_init_io(png, file);
  png_read_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
  result.width = static_cast<int>(png_get_image_width(png, info));
  result.height = static_cast<int>(png_get_image_height(png, info));
  result.colorType = png_get_color_type(png, info);
  result.bitDepth = png_get_bit_depth(png, info);
  png_colorp colors = nullptr;
  int colorCount = 0;
  if (png_get_PLTE(png, info, &colors, &colorCount) != 0) result.palette.assign(colors, colors + colorCount);
  if (result.bitDepth == 8 && result.colorType == PNG_COLOR_TYPE_PALETTE) {
    png_bytepp rows = png_get_rows(png, info);
    for (int y = 0; y < result.height; ++y) result.pixels.insert(result.pixels.end(), rows[y], rows[y] + result.width);
  }
  png_destroy_read_struct(&png, &info, nullptr);
  std::fclose(file);
  return result;
}

}  // namespace poolsim::ui::testing
