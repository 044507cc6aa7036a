#ifdef POOLSIM_HAVE_WEB
#include "ui/backends/web/web_frames.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

namespace poolsim::ui {
namespace {

uint32_t U16(const std::string& frame, size_t at) {
  return static_cast<uint8_t>(frame[at]) | (static_cast<uint32_t>(static_cast<uint8_t>(frame[at + 1])) << 8);
}

// What a page makes of the frames it is sent.
struct PageModel {
  WebPicture picture;
  uint32_t number = 0;
  int lastTiles = 0;

  void Apply(const std::string& frame) {
    ASSERT_GE(frame.size(), frameHeaderBytes);
    ASSERT_EQ(frame[0], 'F');
    number = U16(frame, 1) | (U16(frame, 3) << 16);
    picture.cursorShown = frame[5] == 1;
    picture.cursorX = static_cast<uint16_t>(U16(frame, 6));
    picture.cursorY = static_cast<uint16_t>(U16(frame, 8));
    lastTiles = static_cast<int>(U16(frame, 15));
    std::vector<uint8_t> body(static_cast<size_t>(lastTiles) * 130 + 1);
    uLongf size = static_cast<uLongf>(body.size());
    ASSERT_EQ(uncompress(body.data(), &size, reinterpret_cast<const Bytef*>(frame.data() + frameHeaderBytes),
                         static_cast<uLong>(frame.size() - frameHeaderBytes)),
              Z_OK);
    ASSERT_EQ(size, static_cast<uLongf>(lastTiles) * 130);
    size_t at = 0;
    for (int t = 0; t < lastTiles; ++t) {
      const int tile = body[at] | (body[at + 1] << 8);
      at += 2;
      ASSERT_LT(tile, frameTileCount);
      const int left = (tile % frameTilesAcross) * frameTileSize;
      const int top = (tile / frameTilesAcross) * frameTileSize;
      for (int y = top; y < top + frameTileSize; ++y) {
        for (int x = left; x < left + frameTileSize; x += 2) {
          picture.pixels[static_cast<size_t>(y * screenWidth + x)] = body[at] >> 4;
          picture.pixels[static_cast<size_t>(y * screenWidth + x + 1)] = body[at] & 15;
          ++at;
        }
      }
    }
  }
};

void Scribble(WebPicture& picture, std::mt19937& random, int spots) {
  for (int i = 0; i < spots; ++i) {
    const size_t at = random() % picture.pixels.size();
    picture.pixels[at] = static_cast<uint8_t>(random() % 16);
  }
}

TEST(WebFrames, EveryViewerEndsWithThePictureHoweverManyFramesItSkipped) {
  std::mt19937 random(7);
  FrameHistory history;
  auto picture = std::make_unique<WebPicture>();
  PageModel eager;    // takes every frame
  PageModel slow;     // takes every fifth
  PageModel stalled;  // takes one now, and the next after the history has forgotten it
  for (int step = 1; step <= 100; ++step) {
    Scribble(*picture, random, 40);
    ASSERT_TRUE(history.Update(*picture));
    if (auto frame = history.FrameFrom(eager.number)) eager.Apply(*frame);
    if (step % 5 == 0) {
      if (auto frame = history.FrameFrom(slow.number)) slow.Apply(*frame);
    }
    if (step == 3) stalled.Apply(*history.FrameFrom(stalled.number));
  }
  stalled.Apply(*history.FrameFrom(stalled.number));
  EXPECT_EQ(eager.picture.pixels, picture->pixels);
  EXPECT_EQ(slow.picture.pixels, picture->pixels);
  EXPECT_EQ(stalled.picture.pixels, picture->pixels);
  EXPECT_EQ(stalled.lastTiles, frameTileCount);
  EXPECT_EQ(eager.number, history.Latest());
  EXPECT_EQ(history.FrameFrom(history.Latest()), nullptr);
}

TEST(WebFrames, AFrameCarriesOnlyTheTilesThatChanged) {
  FrameHistory history;
  WebPicture picture;
  ASSERT_TRUE(history.Update(picture));  // the first picture is a frame, even all black
  PageModel page;
  page.Apply(*history.FrameFrom(0));
  EXPECT_EQ(page.lastTiles, frameTileCount);

  EXPECT_FALSE(history.Update(picture));  // nothing changed: no frame
  picture.pixels[0] = 4;                  // tile 0
  picture.pixels[screenWidth * 479 + 639] = 9;  // the last tile
  ASSERT_TRUE(history.Update(picture));
  const auto next = history.FrameFrom(page.number);
  page.Apply(*next);
  EXPECT_EQ(page.lastTiles, 2);
  EXPECT_EQ(page.picture.pixels, picture.pixels);
  EXPECT_EQ(history.FrameFrom(page.number - 1), next);  // one message for every viewer a frame behind

  picture.pixels[1] = 4;  // tile 0 again, and the cursor comes up
  ASSERT_TRUE(history.Update(picture));
  picture.cursorShown = true;
  picture.cursorX = 16;
  picture.cursorY = 333;
  ASSERT_TRUE(history.Update(picture));
  PageModel behind = page;
  behind.Apply(*history.FrameFrom(behind.number));
  EXPECT_EQ(behind.lastTiles, 1);  // what the two frames changed, once
  EXPECT_TRUE(behind.picture.cursorShown);
  EXPECT_EQ(behind.picture.cursorX, 16);
  EXPECT_EQ(behind.picture.cursorY, 333);
  EXPECT_EQ(behind.picture.pixels, picture.pixels);
}

TEST(WebFrames, APngOfThePictureHasItsPaletteIndices) {
  WebPicture picture;
  for (size_t i = 0; i < picture.pixels.size(); ++i) picture.pixels[i] = static_cast<uint8_t>(i % 16);
  const std::string png = PictureAsPng(picture);
  ASSERT_GT(png.size(), 8u);
  EXPECT_EQ(png.substr(1, 3), "PNG");
  // The header: 640 x 480, 8 bits, palette colour.
  EXPECT_EQ(png.substr(16, 8), std::string("\0\0\x02\x80\0\0\x01\xe0", 8));
  EXPECT_EQ(png[24], 8);
  EXPECT_EQ(png[25], 3);
}

}  // namespace
}  // namespace poolsim::ui
#endif
