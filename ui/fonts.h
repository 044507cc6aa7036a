// Bitmap fonts for both screens, read at run time from the PSF console fonts of Debian's
// console-setup-linux package, so that no glyph data lives in the repository. The fonts are in
// Unicode order; each is rearranged into code page 437 order once, when it is read.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace poolsim::ui {

// 8x8 glyphs for the graphics text, 8x16 for the text screen as a window shows it.
inline const std::string graphicsFontFile = "/usr/share/consolefonts/Uni2-VGA8.psf.gz";
inline const std::string textFontFile = "/usr/share/consolefonts/Uni2-VGA16.psf.gz";

// Every glyph is 8 pixels wide: one byte a row, bit 7 the leftmost pixel.
struct Font {
  int height = 0;                   // rows of a glyph; 0 = no font read (text draws nothing)
  std::vector<uint8_t> rows;        // 256 glyphs in code page 437 order, `height` bytes each
  std::array<bool, 256> present{};  // the font had a glyph for the code; else it is blank
};

inline const uint8_t* GlyphRows(const Font& font, uint8_t code) {
  return font.rows.data() + static_cast<size_t>(code) * static_cast<size_t>(font.height);
}

struct FontResult {
  Font font;
  std::string error;  // empty when the font was read; else names the file and the problem
};

// Reads a PSF1 or PSF2 font, gzip-compressed or not. A character of code page 437 that the
// font's Unicode table lacks, even under a look-alike code point, gets a blank glyph; a font
// without a table is taken as being in code page 437 order already.
[[nodiscard]] FontResult LoadFont(const std::string& fileName);

// Neither console font has every character of the code page (the 8x16 one lacks the card suits
// and the half blocks, the 8x8 one infinity and the peseta), but together they do: each glyph
// missing in `font` is taken from `donor`, stretched or squeezed to the font's height.
void BorrowMissingGlyphs(Font& font, const Font& donor);

}  // namespace poolsim::ui
