#include "ui/fonts.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <set>

#include "ui/code_page_437.h"
#include "ui/screen.h"
#include "ui_test_support.h"

namespace poolsim::ui {
namespace {

bool Blank(const Font& font, uint8_t code) {
  const uint8_t* rows = GlyphRows(font, code);
  return std::all_of(rows, rows + font.height, [](uint8_t row) { return row == 0; });
}

bool FontsInstalled() { return std::filesystem::exists(graphicsFontFile) && std::filesystem::exists(textFontFile); }

TEST(ConsoleFonts, TogetherTheyGiveEveryCharacterOfTheCodePageAGlyph) {
  if (!FontsInstalled()) GTEST_SKIP() << "the console fonts of console-setup-linux are not installed";
  auto screen = std::make_unique<Screen>();
  ASSERT_EQ(LoadScreenFonts(*screen), "");
  for (const Font* font : {&screen->framebuffer.font, &screen->textFont}) {
    SCOPED_TRACE(font->height);
    for (int code = 1; code < 255; ++code) {
      // Only the blank may look empty; a code point missing everywhere would be blank too.
      if (code == ' ') continue;
      EXPECT_TRUE(font->present[static_cast<size_t>(code)]) << "code " << code;
      EXPECT_FALSE(Blank(*font, static_cast<uint8_t>(code))) << "code " << code;
    }
    const uint8_t* block = GlyphRows(*font, 219);
    EXPECT_TRUE(std::all_of(block, block + font->height, [](uint8_t row) { return row == 0xFF; }));
    const uint8_t* lowerHalf = GlyphRows(*font, 220);  // the 8x16 font borrows it from the 8x8 one
    EXPECT_EQ(lowerHalf[0], 0x00);
    EXPECT_EQ(lowerHalf[font->height - 1], 0xFF);
    EXPECT_NE(std::memcmp(GlyphRows(*font, 'A'), GlyphRows(*font, 'B'), static_cast<size_t>(font->height)), 0);
  }
  EXPECT_EQ(screen->framebuffer.font.height, 8);
  EXPECT_EQ(screen->textFont.height, 16);
}

TEST(ConsoleFonts, AMissingFontFileIsNamed) {
  const FontResult missing = LoadFont("/nonexistent/Uni2-VGA8.psf.gz");
  EXPECT_NE(missing.error.find("/nonexistent/Uni2-VGA8.psf.gz"), std::string::npos);
  EXPECT_NE(missing.error.find("No such file"), std::string::npos) << missing.error;
}

TEST(ConsoleFonts, AMissingGlyphIsBorrowedAtTheFontsOwnHeight) {
  Font small;  // 4 rows, lacks 'A'
  small.height = 4;
  small.rows.assign(256 * 4, 0);
  small.present.fill(true);
  small.present['A'] = false;
  Font tall;  // 8 rows, has 'A' and 'B'
  tall.height = 8;
  tall.rows.assign(256 * 8, 0);
  const std::array<uint8_t, 8> rowsOfA{0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80};
  std::copy(rowsOfA.begin(), rowsOfA.end(), tall.rows.begin() + 'A' * 8);
  tall.rows['B' * 8] = 0xFF;
  tall.present['A'] = tall.present['B'] = true;

  Font squeezed = small;
  BorrowMissingGlyphs(squeezed, tall);
  EXPECT_EQ(std::vector<uint8_t>(GlyphRows(squeezed, 'A'), GlyphRows(squeezed, 'A') + 4),
            (std::vector<uint8_t>{0x03, 0x0C, 0x30, 0xC0}));  // pairs of rows merged
  EXPECT_EQ(GlyphRows(squeezed, 'B')[0], 0x00);               // present already: kept
  EXPECT_TRUE(squeezed.present['A']);

  Font stretched = tall;
  stretched.present['A'] = false;
  BorrowMissingGlyphs(stretched, squeezed);
  EXPECT_EQ(std::vector<uint8_t>(GlyphRows(stretched, 'A'), GlyphRows(stretched, 'A') + 8),
            (std::vector<uint8_t>{0x03, 0x03, 0x0C, 0x0C, 0x30, 0x30, 0xC0, 0xC0}));
}

// A little font file: a header, glyphs whose rows are their index, and a Unicode table.
std::string Psf2(uint32_t width, uint32_t glyphCount, const std::string& table) {
  std::string bytes = "\x72\xB5\x4A\x86";
  auto word = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes += static_cast<char>((v >> (8 * i)) & 0xFF);
  };
  word(0);   // version
  word(32);  // header size
  word(table.empty() ? 0 : 1);
  word(glyphCount);
  word(8);  // bytes a glyph
  word(8);  // height
  word(width);
  for (uint32_t g = 0; g < glyphCount; ++g) bytes += std::string(8, static_cast<char>(g + 1));
  return bytes + table;
}

std::string Psf1(const std::string& table) {
  std::string bytes = "\x36\x04";
  bytes += static_cast<char>(table.empty() ? 0x00 : 0x02);
  bytes += static_cast<char>(8);
  for (int g = 0; g < 256; ++g) bytes += std::string(8, static_cast<char>(g + 1));
  return bytes + table;
}

std::string Le16(uint16_t v) { return {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)}; }

void WriteGzip(const std::string& path, const std::string& bytes) {
  gzFile file = gzopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  ASSERT_EQ(gzwrite(file, bytes.data(), static_cast<unsigned>(bytes.size())), static_cast<int>(bytes.size()));
  gzclose(file);
}

// Glyph g of the little fonts has every row g + 1; 0 is a blank glyph (none found).
uint8_t GlyphMark(const Font& font, uint8_t code) { return GlyphRows(font, code)[0]; }

TEST(PsfFonts, GlyphsAreFoundThroughTheUnicodeTable) {
  testing::ScratchDirectory dir;
  // Three glyphs: 0 is U+2588 (the full block), 1 is 'A' and U+00E9 (é), 2 is 'B' and then,
  // after the sequence mark, C with a combining accent, which must not make it the glyph of C.
  const std::string psf2Table = std::string("\xE2\x96\x88\xFF", 4) + "A\xC3\xA9\xFF" +
                                "B\xFE"
                                "C\xCC\x81\xFF";
  WriteGzip(dir / "two.psf.gz", Psf2(8, 3, psf2Table));
  const std::string psf1Table = Le16(0x2588) + Le16(0xFFFF) + Le16('A') + Le16(0x00E9) + Le16(0xFFFF) + Le16('B') +
                                Le16(0xFFFE) + Le16('C') + Le16(0x0301) + Le16(0xFFFF) +
                                // clang-format off
                                [] {
                                  std::string rest;
                                  for (int g = 3; g < 256; ++g) rest += Le16(0xFFFF);
                                  return rest;
                                }();
  // clang-format on
  testing::WriteFile(dir / "one.psf", Psf1(psf1Table));  // uncompressed is read as well

  for (const std::string name : {"two.psf.gz", "one.psf"}) {
    SCOPED_TRACE(name);
    const FontResult result = LoadFont(dir / name);
    ASSERT_EQ(result.error, "");
    EXPECT_EQ(result.font.height, 8);
    EXPECT_EQ(GlyphMark(result.font, 219), 1);
    EXPECT_EQ(GlyphMark(result.font, 'A'), 2);
    EXPECT_EQ(GlyphMark(result.font, 130), 2);  // é shares the glyph of A in this font
    EXPECT_EQ(GlyphMark(result.font, 'B'), 3);
    EXPECT_EQ(GlyphMark(result.font, 'C'), 0);  // only part of a sequence
    EXPECT_EQ(GlyphMark(result.font, 'Z'), 0);  // not in the font
  }

  const FontResult two = LoadFont(dir / "two.psf.gz");
  EXPECT_TRUE(two.font.present['A']);
  EXPECT_FALSE(two.font.present['Z']);

  // Without a table the glyphs are taken in code page order.
  testing::WriteFile(dir / "plain.psf", Psf1(""));
  const FontResult plain = LoadFont(dir / "plain.psf");
  ASSERT_EQ(plain.error, "");
  EXPECT_EQ(GlyphMark(plain.font, 'A'), 'A' + 1);
}

TEST(PsfFonts, ABrokenFontIsRefusedWithItsNameAndTheProblem) {
  testing::ScratchDirectory dir;
  // clang-format off
  const std::pair<std::string, std::string> cases[] = {
      {"not a font at all", "not a PSF font"},
      {Psf2(8, 3, "").substr(0, 40), "cut short"},
      {Psf2(16, 3, ""), "16 pixels wide"},
      {Psf2(8, 3, "A\xFF"), "Unicode table is cut short"},
      {Psf2(8, 3, ""), "fewer than 256 glyphs"},
      {Psf1("").substr(0, 100), "cut short"},
  };
  // clang-format on
  int i = 0;
  for (const auto& [bytes, problem] : cases) {
    const std::string path = dir / ("bad" + std::to_string(i++) + ".psf");
    testing::WriteFile(path, bytes);
    const FontResult result = LoadFont(path);
    EXPECT_NE(result.error.find("font " + path + ": "), std::string::npos) << result.error;
    EXPECT_NE(result.error.find(problem), std::string::npos) << result.error;
  }
}

TEST(CodePage437, MapsEveryCodeToItsOwnCharacter) {
  std::set<char32_t> seen;
  for (int code = 0; code < 256; ++code) seen.insert(Cp437ToUnicode(static_cast<uint8_t>(code)));
  // 0 and 32 both show as a blank; every other code has a character of its own.
  EXPECT_EQ(seen.size(), 255u);
  // clang-format off
  const std::pair<uint8_t, std::string> cases[] = {
      {'A', "A"},         {0, " "},                {1, "\xE2\x98\xBA"},   {127, "\xE2\x8C\x82"},
      {130, "\xC3\xA9"},  {179, "\xE2\x94\x82"},   {219, "\xE2\x96\x88"}, {225, "\xC3\x9F"},
      {255, "\xC2\xA0"},
  };
  // clang-format on
  for (const auto& [code, utf8] : cases) EXPECT_EQ(Cp437ToUtf8(code), utf8) << int{code};
  EXPECT_EQ(Cp437ToUtf8(std::string("a\xDB"
                                    "b")),
            "a\xE2\x96\x88"
            "b");
}

}  // namespace
}  // namespace poolsim::ui
