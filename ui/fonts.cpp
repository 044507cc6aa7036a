#include "ui/fonts.h"

#include <zlib.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <unordered_map>

#include "ui/code_page_437.h"

namespace poolsim::ui {
namespace {

// The console fonts are a few kilobytes; anything far larger is not a font.
constexpr size_t maxFontBytes = 1 << 20;
constexpr int maxGlyphHeight = 32;

// Bounds-checked reading of the decompressed file: once a read runs past the end, every later
// read yields 0 and `failed` stays set.
struct Cursor {
  const std::vector<uint8_t>& bytes;
  size_t position = 0;
  bool failed = false;

  uint8_t Byte() {
    if (position >= bytes.size()) {
      failed = true;
      return 0;
    }
    return bytes[position++];
  }
  uint16_t Word16() {
    const uint16_t low = Byte();
    return static_cast<uint16_t>(low | (Byte() << 8));
  }
  uint32_t Word32() {
    const uint32_t low = Word16();
    return low | (static_cast<uint32_t>(Word16()) << 16);
  }
  bool Has(size_t count) const { return !failed && bytes.size() - position >= count; }
};

// What the two PSF versions have in common once their headers are read.
struct RawFont {
  int height = 0;
  size_t glyphCount = 0;
  size_t glyphOffset = 0;                        // first glyph's first row
  std::unordered_map<char32_t, size_t> glyphOf;  // code point -> glyph; empty: no table
};

// Code points the console fonts hold instead of the code page's own: they draw the pointers
// of codes 16 and 17 as the solid triangles.
struct LookAlike {
  uint8_t code;
  std::array<char32_t, 2> codePoints;
};
constexpr std::array<LookAlike, 2> lookAlikes{{
    {16, {0x25B6, 0x25B8}},
    {17, {0x25C0, 0x25C2}},
}};

// The glyph for a code page character, or nullopt when the font has none.
std::optional<size_t> FindGlyph(const RawFont& raw, uint8_t code) {
  if (raw.glyphOf.empty()) return code;
  if (const auto found = raw.glyphOf.find(Cp437ToUnicode(code)); found != raw.glyphOf.end()) return found->second;
  for (const LookAlike& alike : lookAlikes) {
    if (alike.code != code) continue;
    for (const char32_t codePoint : alike.codePoints) {
      if (const auto found = raw.glyphOf.find(codePoint); found != raw.glyphOf.end()) return found->second;
    }
  }
  return std::nullopt;
}

void AddCodePoint(RawFont& raw, char32_t codePoint, size_t glyph) {
  raw.glyphOf.try_emplace(codePoint, glyph);  // the first glyph naming a code point wins
}

// PSF1: a 4-byte header; the table lists 16-bit code points per glyph, 0xFFFF ends a glyph's
// entry and 0xFFFE starts its multi-character sequences, which a cell of one character never needs.
std::string ReadPsf1(Cursor& in, RawFont& raw) {
  in.position = 2;
  const uint8_t mode = in.Byte();
  raw.height = in.Byte();
  raw.glyphCount = (mode & 0x01) != 0 ? 512 : 256;
  raw.glyphOffset = in.position;
  if (!in.Has(raw.glyphCount * static_cast<size_t>(raw.height))) return "the glyphs are cut short";
  in.position += raw.glyphCount * static_cast<size_t>(raw.height);
  if ((mode & 0x06) == 0) return "";
  for (size_t glyph = 0; glyph < raw.glyphCount; ++glyph) {
    bool inSequence = false;
    for (;;) {
      const uint16_t value = in.Word16();
      if (in.failed) return "the Unicode table is cut short";
      if (value == 0xFFFF) break;
      if (value == 0xFFFE) inSequence = true;
      if (!inSequence) AddCodePoint(raw, value, glyph);
    }
  }
  return "";
}

// One UTF-8 character of a PSF2 table; 0 when the bytes are not well formed.
char32_t ReadUtf8(Cursor& in, uint8_t first) {
  int more = 0;
  char32_t value = 0;
  if (first < 0x80) return first;
  if ((first & 0xE0) == 0xC0) {
    more = 1;
    value = first & 0x1F;
  } else if ((first & 0xF0) == 0xE0) {
    more = 2;
    value = first & 0x0F;
  } else if ((first & 0xF8) == 0xF0) {
    more = 3;
    value = first & 0x07;
  } else {
    return 0;
  }
  for (int i = 0; i < more; ++i) {
    const uint8_t next = in.Byte();
    if ((next & 0xC0) != 0x80) return 0;
    value = (value << 6) | (next & 0x3F);
  }
  return value;
}

// PSF2: a header of 32-bit fields; the table holds UTF-8 per glyph, 0xFF ends an entry and 0xFE
// starts its sequences.
std::string ReadPsf2(Cursor& in, RawFont& raw) {
  in.position = 4;
  in.Word32();  // version
  const uint32_t headerSize = in.Word32();
  const uint32_t flags = in.Word32();
  const uint32_t glyphCount = in.Word32();
  const uint32_t bytesPerGlyph = in.Word32();
  const uint32_t height = in.Word32();
  const uint32_t width = in.Word32();
  if (in.failed) return "the header is cut short";
  if (width == 0 || width > 8) return "its glyphs are " + std::to_string(width) + " pixels wide, not 8";
  if (height == 0 || height > maxGlyphHeight || bytesPerGlyph != height) return "its glyph size is not usable";
  if (glyphCount == 0 || glyphCount > 65536) return "its glyph count is not usable";
  raw.height = static_cast<int>(height);
  raw.glyphCount = glyphCount;
  raw.glyphOffset = headerSize;
  in.position = headerSize;
  if (headerSize > in.bytes.size() || !in.Has(static_cast<size_t>(glyphCount) * bytesPerGlyph)) {
    return "the glyphs are cut short";
  }
  in.position += static_cast<size_t>(glyphCount) * bytesPerGlyph;
  if ((flags & 0x01) == 0) return "";
  for (size_t glyph = 0; glyph < raw.glyphCount; ++glyph) {
    bool inSequence = false;
    for (;;) {
      const uint8_t first = in.Byte();
      if (in.failed) return "the Unicode table is cut short";
      if (first == 0xFF) break;
      if (first == 0xFE) {
        inSequence = true;
        continue;
      }
      const char32_t codePoint = ReadUtf8(in, first);
      if (!inSequence && codePoint != 0) AddCodePoint(raw, codePoint, glyph);
    }
  }
  return "";
}

std::string ReadWholeFile(const std::string& fileName, std::vector<uint8_t>& bytes) {
  errno = 0;
  gzFile file = gzopen(fileName.c_str(), "rb");  // reads uncompressed files as they are
  if (file == nullptr) return errno != 0 ? std::strerror(errno) : "cannot be opened";
  std::vector<uint8_t> chunk(1 << 14);
  std::string error;
  for (;;) {
    const int got = gzread(file, chunk.data(), static_cast<unsigned>(chunk.size()));
    if (got < 0) {
      int code = 0;
      error = gzerror(file, &code);
      break;
    }
    if (got == 0) break;
    bytes.insert(bytes.end(), chunk.begin(), chunk.begin() + got);
    if (bytes.size() > maxFontBytes) {
      error = "too large for a console font";
      break;
    }
  }
  gzclose(file);
  return error;
}

}  // namespace

FontResult LoadFont(const std::string& fileName) {
  FontResult result;
  std::vector<uint8_t> bytes;
  std::string problem = ReadWholeFile(fileName, bytes);
  RawFont raw;
  if (problem.empty()) {
    Cursor in{bytes};
    if (bytes.size() >= 4 && bytes[0] == 0x72 && bytes[1] == 0xB5 && bytes[2] == 0x4A && bytes[3] == 0x86) {
      problem = ReadPsf2(in, raw);
    } else if (bytes.size() >= 4 && bytes[0] == 0x36 && bytes[1] == 0x04) {
      problem = ReadPsf1(in, raw);
      if (problem.empty() && (raw.height == 0 || raw.height > maxGlyphHeight)) problem = "its glyph size is not usable";
    } else {
      problem = "not a PSF font";
    }
  }
  if (problem.empty() && raw.glyphOf.empty() && raw.glyphCount < 256) {
    problem = "it has fewer than 256 glyphs and no Unicode table";
  }
  if (!problem.empty()) {
    result.error = "font " + fileName + ": " + problem;
    return result;
  }

  Font& font = result.font;
  font.height = raw.height;
  font.rows.assign(256 * static_cast<size_t>(raw.height), 0);
  for (int code = 0; code < 256; ++code) {
    const std::optional<size_t> glyph = FindGlyph(raw, static_cast<uint8_t>(code));
    if (!glyph) continue;
    const uint8_t* from = bytes.data() + raw.glyphOffset + *glyph * static_cast<size_t>(raw.height);
    std::memcpy(font.rows.data() + static_cast<size_t>(code) * static_cast<size_t>(raw.height), from,
                static_cast<size_t>(raw.height));
    font.present[static_cast<size_t>(code)] = true;
  }
  return result;
}

void BorrowMissingGlyphs(Font& font, const Font& donor) {
  if (font.height == 0 || donor.height == 0) return;
  for (int code = 0; code < 256; ++code) {
    const auto index = static_cast<size_t>(code);
    if (font.present[index] || !donor.present[index]) continue;
    const uint8_t* from = GlyphRows(donor, static_cast<uint8_t>(code));
    uint8_t* to = font.rows.data() + index * static_cast<size_t>(font.height);
    // Target row r covers the donor rows r*dh/h .. ((r+1)*dh-1)/h: doubled when stretching,
    // merged when squeezing, so a thin stroke never vanishes.
    for (int row = 0; row < font.height; ++row) {
      uint8_t bits = 0;
      const int first = row * donor.height / font.height;
      const int last = ((row + 1) * donor.height - 1) / font.height;
      for (int d = first; d <= last; ++d) bits = static_cast<uint8_t>(bits | from[d]);
      to[row] = bits;
    }
    font.present[index] = true;
  }
}

}  // namespace poolsim::ui
