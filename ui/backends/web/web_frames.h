// The picture the web display sends, and the frames that bring each viewer up to it.
//
// The picture is what the window shows: the 640x480 framebuffer, or the text screen drawn with
// the 8x16 font and centred, with its cursor. It is cut into tiles of 16x16 pixels; a frame
// carries only the tiles that changed since the frame the viewer has, so a viewer that fell
// behind gets one frame with everything it missed and never the frames in between.
//
// A frame is one binary WebSocket message, numbers little-endian:
//   byte 0       'F'
//   bytes 1-4    frame number (the first frame is 1)
//   byte 5       1 when the text cursor is shown
//   bytes 6-13   the cursor's x, y, width and height in pixels, 16 bits each
//   byte 14      the cursor's colour (palette index)
//   bytes 15-16  the number of tiles
//   bytes 17-    zlib-compressed: for each tile its number (16 bits, row after row of 40 tiles)
//                and its 256 pixels, two palette indices a byte, the left one in the high bits
#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <memory>
#include <string>

#include "ui/framebuffer.h"
#include "ui/screen.h"

namespace poolsim::ui {

constexpr int frameTileSize = 16;
constexpr int frameTilesAcross = screenWidth / frameTileSize;
constexpr int frameTilesDown = screenHeight / frameTileSize;
constexpr int frameTileCount = frameTilesAcross * frameTilesDown;
constexpr size_t frameHeaderBytes = 17;

struct WebPicture {
  std::array<uint8_t, static_cast<size_t>(screenWidth) * screenHeight> pixels{};
  bool cursorShown = false;
  uint16_t cursorX = 0;
  uint16_t cursorY = 0;
  uint16_t cursorWidth = 0;
  uint16_t cursorHeight = 0;
  uint8_t cursorColor = 7;
  std::string status = "poolsim";  // the run's status line, the window's title
};

// The picture of the screen as it is shown now (the caller has painted the pool map).
void TakePicture(const Screen& screen, WebPicture& picture);

using TileSet = std::bitset<frameTileCount>;

// The frames of one run, for every viewer at once. Not thread-safe: one thread owns it.
class FrameHistory {
 public:
  // The frames a viewer may lag behind and still get only the tiles it missed; further behind it
  // gets every tile, as a new viewer does.
  static constexpr uint32_t remembered = 64;

  FrameHistory();

  // Takes a picture; true when its pixels or cursor differ from the last one's, which makes the
  // next frame.
  bool Update(const WebPicture& picture);
  uint32_t Latest() const { return latest_; }
  const WebPicture& Picture() const { return *picture_; }

  // The frame that brings a viewer who has frame `from` (0: none yet) to the latest; null when it
  // has the latest. Viewers one frame behind share one message, as do new viewers.
  std::shared_ptr<const std::string> FrameFrom(uint32_t from);

 private:
  std::unique_ptr<WebPicture> picture_;
  uint32_t latest_ = 0;
  std::array<TileSet, remembered> changed_{};  // changed_[n % remembered]: the tiles frame n changed
  std::shared_ptr<const std::string> nextFrame_;   // from latest_ - 1, once made
  std::shared_ptr<const std::string> wholeFrame_;  // from 0, once made
};

// The picture as an 8-bit indexed-colour PNG with the palette's 16 colours, as --snapshot writes
// the screen; empty when the PNG library fails.
std::string PictureAsPng(const WebPicture& picture);

// The frame numbered `number` with the given tiles of the picture.
std::string EncodeFrame(const WebPicture& picture, const TileSet& tiles, uint32_t number);

}  // namespace poolsim::ui
