// The screens as files: PNG pictures whose pixel values are the palette indices 0..15, so a
// picture can be checked colour by colour, and the text screen as plain text.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ui/fonts.h"
#include "ui/framebuffer.h"
#include "ui/screen.h"
#include "ui/text_screen.h"

namespace poolsim::ui {

// The text screen as pixels, one cell of 8 x font height (16: 640x400) each, the glyph's set
// pixels in the cell's foreground colour and the rest in its background colour.
struct TextPicture {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> pixels;
};
TextPicture RenderTextScreen(const TextScreen& text, const Font& font);

// Each returns 0, or the error number of what went wrong (EIO when the PNG library failed).
// An 8-bit indexed-colour PNG with the 16 colours of the palette.
[[nodiscard]] int WriteIndexedPng(const std::string& fileName, int width, int height, const uint8_t* pixels);
[[nodiscard]] int WriteFramebufferPng(const Framebuffer& framebuffer, const std::string& fileName);
// The screen that is shown: the framebuffer with the pool map painted, or the text screen rendered
// with screen.textFont.
[[nodiscard]] int WriteShownScreenPng(Screen& screen, const std::string& fileName);
// 25 lines of 80 characters, code page 437 written as UTF-8, each ended by LF.
[[nodiscard]] int WriteTextScreenFile(const TextScreen& text, const std::string& fileName);

}  // namespace poolsim::ui
