#include "ui/screen_files.h"

#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>

#include "ui/code_page_437.h"
#include "ui/palette.h"

namespace poolsim::ui {
namespace {

// Without a loaded font the text picture still gets its full size, 640 by 400, showing backgrounds
// only.
constexpr int defaultTextCellHeight = 16;

int ErrnoOr(int fallback) { return errno != 0 ? errno : fallback; }

// Kept apart from every C++ object: the PNG library reports errors by longjmp back to here.
int WritePngRows(std::FILE* file, int width, int height, png_bytep* rows) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (png == nullptr) return ENOMEM;
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    return ENOMEM;
  }
  // The first pass returns 0 and goes on; a library error after it lands here with a nonzero
  // value. Both pointers were set before this call, so they can still be released.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return ErrnoOr(EIO);
  }
  png_color colors[paletteSize];
  for (int i = 0; i < paletteSize; ++i) {
    colors[i] = png_color{vgaPalette[static_cast<size_t>(i)].red, vgaPalette[static_cast<size_t>(i)].green,
                          vgaPalette[static_cast<size_t>(i)].blue};
  }
  png_init_io(png, file);
  // Eight bits per pixel matches buffers of one byte per pixel. Only 16 colours are defined, so
  // every pixel must be below paletteSize.
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8, PNG_COLOR_TYPE_PALETTE,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_PLTE(png, info, colors, paletteSize);
  png_write_info(png, info);
  png_write_image(png, rows);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return 0;
}

}  // namespace

TextPicture RenderTextScreen(const TextScreen& text, const Font& font) {
  const int cellHeight = font.height > 0 ? font.height : defaultTextCellHeight;
  TextPicture picture;
  picture.width = textColumns * 8;
  picture.height = textRows * cellHeight;
  picture.pixels.resize(static_cast<size_t>(picture.width) * static_cast<size_t>(picture.height));
  for (int row = 1; row <= textRows; ++row) {
    for (int column = 1; column <= textColumns; ++column) {
      const TextCell& cell = CellAt(text, column, row);
      const uint8_t* glyph = font.height > 0 ? GlyphRows(font, cell.character) : nullptr;
      for (int y = 0; y < cellHeight; ++y) {
        const uint8_t bits = glyph != nullptr ? glyph[y] : 0;
        // Start of this glyph row in the picture. Row 2, column 3, y 0 with 16-pixel cells gives
        // 16 * 640 + 16 = 10256.
        uint8_t* out = picture.pixels.data() +
                       (static_cast<size_t>((row - 1) * cellHeight + y) * static_cast<size_t>(picture.width)) +
                       static_cast<size_t>((column - 1) * 8);
        // The highest bit is the leftmost pixel: 0x81 sets the first and the last of the eight.
        for (int x = 0; x < 8; ++x) out[x] = (bits & (0x80 >> x)) != 0 ? cell.foreground : cell.background;
      }
    }
  }
  return picture;
}

int WriteIndexedPng(const std::string& fileName, int width, int height, const uint8_t* pixels) {
  std::vector<png_bytep> rows(static_cast<size_t>(height));
  for (int y = 0; y < height; ++y) {
    // The library's row type is not const, but writing only reads the rows.
    rows[static_cast<size_t>(y)] = const_cast<png_bytep>(pixels + static_cast<size_t>(y) * static_cast<size_t>(width));
  }
  errno = 0;
  std::FILE* file = std::fopen(fileName.c_str(), "wb");
  if (file == nullptr) return ErrnoOr(EIO);
  int error = WritePngRows(file, width, height, rows.data());
  // Closing flushes buffered data, so a full disk may show only here. An earlier error is kept, as
  // it is nearer the cause.
  if (std::fclose(file) != 0 && error == 0) error = ErrnoOr(EIO);
  return error;
}

int WriteFramebufferPng(const Framebuffer& framebuffer, const std::string& fileName) {
  return WriteIndexedPng(fileName, screenWidth, screenHeight, framebuffer.pixels.data());
}

int WriteShownScreenPng(Screen& screen, const std::string& fileName) {
  if (screen.graphicsShown) {
    PaintPoolMap(screen);
    return WriteFramebufferPng(screen.framebuffer, fileName);
  }
  const TextPicture picture = RenderTextScreen(screen.text, screen.textFont);
  return WriteIndexedPng(fileName, picture.width, picture.height, picture.pixels.data());
}

int WriteTextScreenFile(const TextScreen& text, const std::string& fileName) {
  std::string contents;
  // Characters outside ASCII take several bytes in UTF-8, so a line of 80 characters can be longer
  // than 80 bytes.
  for (int row = 1; row <= textRows; ++row) contents += Cp437ToUtf8(RowText(text, row)) + "\n";
  errno = 0;
  std::FILE* file = std::fopen(fileName.c_str(), "wb");
  if (file == nullptr) return ErrnoOr(EIO);
  int error = std::fwrite(contents.data(), 1, contents.size(), file) == contents.size() ? 0 : ErrnoOr(EIO);
  if (std::fclose(file) != 0 && error == 0) error = ErrnoOr(EIO);
  return error;
}

}  // namespace poolsim::ui
