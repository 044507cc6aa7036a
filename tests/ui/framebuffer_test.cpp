#include "ui/framebuffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <utility>

#include "ui_test_support.h"

namespace poolsim::ui {
namespace {

using testing::BlockFont;

std::unique_ptr<Framebuffer> MakeFramebuffer() {
  auto screen = std::make_unique<Framebuffer>();
  screen->font = BlockFont();
  return screen;
}

struct Corners {
  int x1, y1, x2, y2;
};

// The naive rule the clipped primitives must match: a pixel belongs to the outline when it lies
// on an edge of the (normalised) rectangle, to the fill when it lies inside it.
bool OnOutline(const Corners& c, long long x, long long y) {
  const long long x1 = std::min(c.x1, c.x2), x2 = std::max(c.x1, c.x2);
  const long long y1 = std::min(c.y1, c.y2), y2 = std::max(c.y1, c.y2);
  const bool inX = x >= x1 && x <= x2, inY = y >= y1 && y <= y2;
  return ((x == x1 || x == x2) && inY) || ((y == y1 || y == y2) && inX);
}
bool InFill(const Corners& c, long long x, long long y) {
  return x >= std::min(c.x1, c.x2) && x <= std::max(c.x1, c.x2) && y >= std::min(c.y1, c.y2) &&
         y <= std::max(c.y1, c.y2);
}

const Corners rectangleCases[] = {
    {138, 1, 139, 2},                      // one pool-map block
    {636, 382, 637, 383},                  // the last pool-map block
    {0, 0, 639, 479},                      // the whole screen's edge
    {10, 10, 10, 10},                      // a single pixel
    {20, 30, 10, 5},                       // corners given the other way round
    {-5, -5, 5, 5},                        // over the top-left corner
    {635, 475, 700, 500},                  // over the bottom-right corner
    {-100, 10, -1, 20},                    // wholly left of the screen
    {0, 479, 639, 480},                    // bottom edge just below the screen
    {INT_MIN, INT_MIN, INT_MAX, INT_MAX},  // every edge far off screen: nothing shows
    {INT_MAX - 1, 0, INT_MAX, 10},         // near the limits of int, where sums overflow
    {-3, 200, INT_MAX, 200},               // a line across the whole width
};

TEST(Framebuffer, RectanglesMatchTheNaiveRuleAtEveryEdge) {
  for (const Corners& c : rectangleCases) {
    SCOPED_TRACE(::testing::Message() << c.x1 << "," << c.y1 << " - " << c.x2 << "," << c.y2);
    auto outline = MakeFramebuffer();
    SetColor(*outline, 9);
    DrawRectangle(*outline, c.x1, c.y1, c.x2, c.y2);
    auto fill = MakeFramebuffer();
    SetFillColor(*fill, 4);
    FillRectangle(*fill, c.x1, c.y1, c.x2, c.y2);
    int outlineMismatches = 0, fillMismatches = 0;
    for (int y = 0; y < screenHeight; ++y) {
      for (int x = 0; x < screenWidth; ++x) {
        outlineMismatches += GetPixel(*outline, x, y) != (OnOutline(c, x, y) ? 9 : 0);
        fillMismatches += GetPixel(*fill, x, y) != (InFill(c, x, y) ? 4 : 0);
      }
    }
    EXPECT_EQ(outlineMismatches, 0);
    EXPECT_EQ(fillMismatches, 0);
  }
}

TEST(Framebuffer, ColoursAreKeptToPaletteIndices) {
  auto screen = MakeFramebuffer();
  SetColor(*screen, 21);
  DrawRectangle(*screen, 0, 0, 0, 0);
  PutPixel(*screen, 1, 0, 255);
  PutPixel(*screen, -1, 0, 3);  // off screen: ignored
  PutPixel(*screen, 640, 479, 3);
  EXPECT_EQ(GetPixel(*screen, 0, 0), 5);
  EXPECT_EQ(GetPixel(*screen, 1, 0), 15);
  EXPECT_EQ(GetPixel(*screen, -1, 0), 0);
  ClearScreen(*screen);
  EXPECT_EQ(GetPixel(*screen, 0, 0), 0);
  EXPECT_EQ(GetPixel(*screen, 1, 0), 0);
}

// The pixels of colour `color`, row after row.
std::vector<std::pair<int, int>> PixelsOf(const Framebuffer& screen, uint8_t color) {
  std::vector<std::pair<int, int>> found;
  for (int y = 0; y < screenHeight; ++y) {
    for (int x = 0; x < screenWidth; ++x) {
      if (GetPixel(screen, x, y) == color) found.emplace_back(x, y);
    }
  }
  return found;
}

std::vector<std::pair<int, int>> Block(int x1, int y1, int x2, int y2) {
  std::vector<std::pair<int, int>> block;
  for (int y = y1; y <= y2; ++y) {
    for (int x = x1; x <= x2; ++x) block.emplace_back(x, y);
  }
  return block;
}

TEST(Framebuffer, LeftTopTextStartsAtItsCornerWithTheLeftmostBitFirst) {
  auto screen = MakeFramebuffer();
  SetColor(*screen, 14);
  DrawText(*screen, 10, 20, "AL");
  std::vector<std::pair<int, int>> expected = Block(10, 20, 17, 27);  // the block of 'A'
  for (int y = 20; y <= 26; ++y) expected.emplace_back(18, y);        // the stem of 'L'
  for (int x = 18; x <= 25; ++x) expected.emplace_back(x, 27);        // its foot
  std::sort(expected.begin(), expected.end(),
            [](auto a, auto b) { return std::pair(a.second, a.first) < std::pair(b.second, b.first); });
  EXPECT_EQ(PixelsOf(*screen, 14), expected);
}

TEST(Framebuffer, CentredTextIsCentredBothWays) {
  struct Case {
    const char* text;
    int left;  // for x = 320: half the 8-pixel cells to the left, rounded down
  };
  for (const Case& c : {Case{"AB", 312}, Case{"ABC", 308}, Case{"A", 316}}) {
    SCOPED_TRACE(c.text);
    auto screen = MakeFramebuffer();
    SetTextJustify(*screen, Justify::centreCentre);
    SetColor(*screen, 7);
    DrawText(*screen, 320, 105, c.text);
    const int right = c.left + 8 * static_cast<int>(std::string(c.text).size()) - 1;
    EXPECT_EQ(PixelsOf(*screen, 7), Block(c.left, 101, right, 108));
  }
}

// The texts kept beside the pixels follow what stands on the screen: a value drawn again in its
// place replaces the old one, anything painted over a text removes it, texts beside it stay.
TEST(Framebuffer, TextsAreKeptAsDrawnUntilSomethingCoversThem) {
  auto screen = MakeFramebuffer();
  SetColor(*screen, 3);
  DrawText(*screen, 5, 10, "Population:");
  DrawText(*screen, 93, 10, "  437");
  SetColor(*screen, 7);
  DrawText(*screen, 93, 10, "  438");  // in the colour it is drawn in now
  SetTextJustify(*screen, Justify::centreCentre);
  SetColor(*screen, 14);
  DrawText(*screen, 320, 105, "Paused!");
  SetTextJustify(*screen, Justify::leftTop);
  DrawText(*screen, 5, 20, "Cycle:");
  DrawText(*screen, -100, 30, "off screen");
  EXPECT_EQ(screen->texts,
            (std::vector<DrawnText>{
                {5, 10, 3, "Population:"}, {93, 10, 7, "  438"}, {292, 101, 14, "Paused!"}, {5, 20, 14, "Cycle:"}}));

  SetFillColor(*screen, 0);
  FillRectangle(*screen, 52, 27, 52, 27);  // the bottom-right pixel of "Cycle:"
  const Image box = CaptureImage(*screen, 220, 100, 420, 130);
  PutImage(*screen, 220, 100, box);  // the image holds pixels only
  EXPECT_EQ(screen->texts, (std::vector<DrawnText>{{5, 10, 3, "Population:"}, {93, 10, 7, "  438"}}));
  SetColor(*screen, 0);
  DrawText(*screen, 93, 10, "*");  // even a black text covers what it is drawn over
  EXPECT_EQ(screen->texts, (std::vector<DrawnText>{{5, 10, 3, "Population:"}, {93, 10, 0, "*"}}));
  ClearScreen(*screen);
  EXPECT_TRUE(screen->texts.empty());
}

TEST(Framebuffer, TextDrawsOnlyGlyphPixelsAndClipsAtTheEdges) {
  auto screen = MakeFramebuffer();
  SetFillColor(*screen, 5);
  FillRectangle(*screen, 0, 0, 639, 479);
  SetColor(*screen, 14);
  DrawText(*screen, 300, 300, " ");  // a blank glyph leaves the background
  EXPECT_EQ(PixelsOf(*screen, 14).size(), 0u);

  DrawText(*screen, 636, 476, "AAAA");
  DrawText(*screen, -4, -4, "A");
  DrawText(*screen, INT_MAX, INT_MIN, "AAAA");
  std::vector<std::pair<int, int>> expected = Block(0, 0, 3, 3);
  const auto corner = Block(636, 476, 639, 479);
  expected.insert(expected.end(), corner.begin(), corner.end());  // rows below the first block
  EXPECT_EQ(PixelsOf(*screen, 14), expected);
}

TEST(Framebuffer, ImageCaptureAndPutRoundTrip) {
  auto screen = MakeFramebuffer();
  for (int y = 100; y <= 144; ++y) {
    for (int x = 100; x <= 163; ++x) PutPixel(*screen, x, y, (x * 7 + y * 3) % 16);
  }
  const Image image = CaptureImage(*screen, 100, 100, 163, 144);
  ASSERT_EQ(image.width, 64);
  ASSERT_EQ(image.height, 45);
  EXPECT_EQ(ImageSize(100, 100, 163, 144), image.pixels.size());

  ClearScreen(*screen);
  PutImage(*screen, 575, 388, image);
  for (int y = 0; y < 45; ++y) {
    for (int x = 0; x < 64; ++x) {
      ASSERT_EQ(GetPixel(*screen, 575 + x, 388 + y), ((100 + x) * 7 + (100 + y) * 3) % 16) << x << "," << y;
    }
  }
  // Nothing outside the put area changed.
  const auto nonBlack =
      static_cast<size_t>(std::count_if(image.pixels.begin(), image.pixels.end(), [](uint8_t p) { return p != 0; }));
  EXPECT_EQ(PixelsOf(*screen, 0).size(), static_cast<size_t>(screenWidth * screenHeight) - nonBlack);
}

TEST(Framebuffer, ImagesOverTheEdgeReadBlackAndPutOnlyWhatIsOnScreen) {
  auto screen = MakeFramebuffer();
  SetFillColor(*screen, 12);
  FillRectangle(*screen, 0, 0, 639, 479);
  const Image image = CaptureImage(*screen, 649, 489, 630, 470);  // corners reversed, half off screen
  ASSERT_EQ(image.width, 20);
  ASSERT_EQ(image.height, 20);
  EXPECT_EQ(std::count(image.pixels.begin(), image.pixels.end(), 12), 100);  // the 10x10 on screen
  EXPECT_EQ(std::count(image.pixels.begin(), image.pixels.end(), 0), 300);

  ClearScreen(*screen);
  PutImage(*screen, -5, -5, image);  // its pixels (5..19, 5..19) land on screen; only 5..9 are 12
  PutImage(*screen, 635, 475, image);
  PutImage(*screen, INT_MAX, INT_MIN, image);
  std::vector<std::pair<int, int>> expected = Block(0, 0, 4, 4);
  const auto corner = Block(635, 475, 639, 479);
  expected.insert(expected.end(), corner.begin(), corner.end());  // rows below the first block
  EXPECT_EQ(PixelsOf(*screen, 12), expected);
}

}  // namespace
}  // namespace poolsim::ui
