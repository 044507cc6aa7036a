#include "ui/backends/web/web_frames.h"

#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "ui/palette.h"
#include "ui/screen_files.h"
#include "ui/text_screen.h"

namespace poolsim::ui {
namespace {

constexpr size_t tileBytes = frameTileSize * frameTileSize / 2;

size_t PixelIndex(int x, int y) { return static_cast<size_t>(y) * screenWidth + static_cast<size_t>(x); }

void PutU16(std::string& out, size_t at, uint32_t value) {
  out[at] = static_cast<char>(value & 0xFF);
  out[at + 1] = static_cast<char>((value >> 8) & 0xFF);
}

bool TileDiffers(const WebPicture& a, const WebPicture& b, int tile) {
  const int left = (tile % frameTilesAcross) * frameTileSize;
  const int top = (tile / frameTilesAcross) * frameTileSize;
  for (int y = top; y < top + frameTileSize; ++y) {
    if (std::memcmp(&a.pixels[PixelIndex(left, y)], &b.pixels[PixelIndex(left, y)], frameTileSize) != 0) return true;
  }
  return false;
}

bool SameCursor(const WebPicture& a, const WebPicture& b) {
  return a.cursorShown == b.cursorShown &&
         (!a.cursorShown || (a.cursorX == b.cursorX && a.cursorY == b.cursorY && a.cursorWidth == b.cursorWidth &&
                             a.cursorHeight == b.cursorHeight && a.cursorColor == b.cursorColor));
}

void AppendPngBytes(png_structp png, png_bytep data, png_size_t length) {
  static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), length);
}

void FlushNothing(png_structp) {}

// Kept apart from every C++ object but the output: the PNG library reports errors by longjmp.
bool WritePng(const uint8_t* pixels, std::string& out) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (png == nullptr) return false;
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    return false;
  }
  png_bytep rows[screenHeight];
  for (int y = 0; y < screenHeight; ++y) rows[y] = const_cast<png_bytep>(pixels + PixelIndex(0, y));
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_color colors[paletteSize];
  for (int i = 0; i < paletteSize; ++i) {
    const Rgb& c = vgaPalette[static_cast<size_t>(i)];
    colors[i] = png_color{c.red, c.green, c.blue};
  }
  png_set_write_fn(png, &out, AppendPngBytes, FlushNothing);
  png_set_IHDR(png, info, screenWidth, screenHeight, 8, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_PLTE(png, info, colors, paletteSize);
  png_write_info(png, info);
  png_write_image(png, rows);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

std::string PictureAsPng(const WebPicture& picture) {
  std::string out;
  if (!WritePng(picture.pixels.data(), out)) out.clear();
  return out;
}

void TakePicture(const Screen& screen, WebPicture& picture) {
  picture.status = screen.statusLine.empty() ? "poolsim" : screen.statusLine;
  if (screen.graphicsShown) {
    picture.pixels = screen.framebuffer.pixels;
    picture.cursorShown = false;
    return;
  }
  // As the window shows the text screen: centred, the cursor an underline in the colour of the
  // character under it.
  const TextPicture text = RenderTextScreen(screen.text, screen.textFont);
  picture.pixels.fill(0);
  const int shownWidth = std::min(text.width, screenWidth);
  const int shownHeight = std::min(text.height, screenHeight);
  const int left = (screenWidth - shownWidth) / 2;
  const int top = (screenHeight - shownHeight) / 2;
  for (int y = 0; y < shownHeight; ++y) {
    std::memcpy(&picture.pixels[PixelIndex(left, top + y)],
                &text.pixels[static_cast<size_t>(y) * static_cast<size_t>(text.width)],
                static_cast<size_t>(shownWidth));
  }
  const TextScreen& grid = screen.text;
  const int column = grid.window.x1 + grid.cursorColumn - 1;
  const int row = grid.window.y1 + grid.cursorRow - 1;
  const int cellHeight = text.height / textRows;
  picture.cursorShown = column >= 1 && column <= textColumns && row >= 1 && row <= textRows && cellHeight >= 4;
  if (!picture.cursorShown) return;
  picture.cursorX = static_cast<uint16_t>(left + (column - 1) * 8);
  picture.cursorY = static_cast<uint16_t>(top + (row - 1) * cellHeight + cellHeight - 3);
  picture.cursorWidth = 8;
  picture.cursorHeight = 2;
  picture.cursorColor = CellAt(grid, column, row).foreground & 15;
}

FrameHistory::FrameHistory() : picture_(std::make_unique<WebPicture>()) {}

bool FrameHistory::Update(const WebPicture& picture) {
  TileSet changed;
  for (int tile = 0; tile < frameTileCount; ++tile) {
    if (TileDiffers(picture, *picture_, tile)) changed.set(static_cast<size_t>(tile));
  }
  const bool cursorMoved = !SameCursor(picture, *picture_);
  picture_->status = picture.status;
  if (changed.none() && !cursorMoved && latest_ != 0) return false;
  picture_->pixels = picture.pixels;
  picture_->cursorShown = picture.cursorShown;
  picture_->cursorX = picture.cursorX;
  picture_->cursorY = picture.cursorY;
  picture_->cursorWidth = picture.cursorWidth;
  picture_->cursorHeight = picture.cursorHeight;
  picture_->cursorColor = picture.cursorColor;
  ++latest_;
  changed_[latest_ % remembered] = changed;
  nextFrame_.reset();
  wholeFrame_.reset();
  return true;
}

std::shared_ptr<const std::string> FrameHistory::FrameFrom(uint32_t from) {
  if (latest_ == 0 || from == latest_) return nullptr;
  // A number from the future is no frame of this history: start the viewer afresh.
  if (from == 0 || from > latest_ || latest_ - from >= remembered) {
    if (!wholeFrame_) wholeFrame_ = std::make_shared<const std::string>(EncodeFrame(*picture_, TileSet().set(), latest_));
    return wholeFrame_;
  }
  if (from == latest_ - 1) {
    if (!nextFrame_) nextFrame_ = std::make_shared<const std::string>(EncodeFrame(*picture_, changed_[latest_ % remembered], latest_));
    return nextFrame_;
  }
  TileSet missed;
  for (uint32_t n = from + 1; n <= latest_; ++n) missed |= changed_[n % remembered];
  return std::make_shared<const std::string>(EncodeFrame(*picture_, missed, latest_));
}

std::string EncodeFrame(const WebPicture& picture, const TileSet& tiles, uint32_t number) {
  std::vector<uint8_t> body;
  body.reserve(tiles.count() * (2 + tileBytes));
  for (int tile = 0; tile < frameTileCount; ++tile) {
    if (!tiles.test(static_cast<size_t>(tile))) continue;
    body.push_back(static_cast<uint8_t>(tile & 0xFF));
    body.push_back(static_cast<uint8_t>(tile >> 8));
    const int left = (tile % frameTilesAcross) * frameTileSize;
    const int top = (tile / frameTilesAcross) * frameTileSize;
    for (int y = top; y < top + frameTileSize; ++y) {
      const uint8_t* row = &picture.pixels[PixelIndex(left, y)];
      for (int x = 0; x < frameTileSize; x += 2) {
        body.push_back(static_cast<uint8_t>(((row[x] & 15) << 4) | (row[x + 1] & 15)));
      }
    }
  }
  std::string frame(frameHeaderBytes, '\0');
  frame[0] = 'F';
  PutU16(frame, 1, number & 0xFFFF);
  PutU16(frame, 3, number >> 16);
  frame[5] = picture.cursorShown ? 1 : 0;
  PutU16(frame, 6, picture.cursorX);
  PutU16(frame, 8, picture.cursorY);
  PutU16(frame, 10, picture.cursorWidth);
  PutU16(frame, 12, picture.cursorHeight);
  frame[14] = static_cast<char>(picture.cursorColor & 15);
  PutU16(frame, 15, static_cast<uint32_t>(tiles.count()));
  // The fastest level: a frame's tiles are mostly long runs of one colour, which any level finds.
  uLongf packedSize = compressBound(static_cast<uLong>(body.size()));
  frame.resize(frameHeaderBytes + packedSize);
  if (compress2(reinterpret_cast<Bytef*>(&frame[frameHeaderBytes]), &packedSize, body.data(),
                static_cast<uLong>(body.size()), 1) != Z_OK) {
    packedSize = 0;
  }
  frame.resize(frameHeaderBytes + packedSize);
  return frame;
}

}  // namespace poolsim::ui
