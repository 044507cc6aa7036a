#include "ui/splash.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "engine/random.h"
#include "graphics_fixture.h"

namespace poolsim::ui {
namespace {

using testing::GraphicsRig;
using testing::ScratchDirectory;
using testing::WriteFile;

TEST(HelixImage, ColumnsComeFirstAndThePictureStartsAtOneOne) {
  ScratchDirectory dir;
  // Trailing words after a blank are ignored, CR LF is accepted.
  WriteFile(dir / "helix.img", "2\r\n3   rows\r\n1\r\n2\r\n3\r\n4 x\r\n5\r\n6\r\n");
  GraphicsRig rig;
  rig.ui->helix = {7, 8, -1, -2};
  const HelixLoadResult result = LoadHelixImage(*rig.ui, dir / "helix.img");
  ASSERT_EQ(result.error, "");
  const Framebuffer& fb = rig.fb();
  EXPECT_EQ(std::vector<int>({GetPixel(fb, 1, 1), GetPixel(fb, 1, 2), GetPixel(fb, 1, 3), GetPixel(fb, 2, 1),
                              GetPixel(fb, 2, 2), GetPixel(fb, 2, 3)}),
            std::vector<int>({1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(GetPixel(fb, 0, 0), 0);
  EXPECT_EQ(GetPixel(fb, 3, 1), 0);

  // The captured area is always 64 x 45 from (1, 1): a small picture comes with black around it.
  const Image& image = rig.ui->helixImage;
  ASSERT_EQ(image.width, 64);
  ASSERT_EQ(image.height, 45);
  EXPECT_EQ(image.pixels[0], 1);
  EXPECT_EQ(image.pixels[64 + 1], 5);
  EXPECT_EQ(image.pixels[2], 0);
  const HelixMotion& h = rig.ui->helix;
  EXPECT_EQ(std::vector<int>({h.helixX, h.helixY, h.helixDX, h.helixDY}), std::vector<int>({320, 200, 5, 5}));
}

TEST(HelixImage, ABrokenFileIsRefusedNamingTheFileAndTheLine) {
  struct Case {
    const char* contents;
    const char* expected;  // part of the message
  };
  const Case cases[] = {
      {"2\n1\n1\nabc\n", "line 4: \"abc\" is not a number"},
      {"2\n1\n1\n12x\n", "line 4:"},
      {"2\n1\n1\n\n", "line 4:"},
      {"2\n1\n1\n16\n", "line 4: a colour 16 is not 0..15"},
      {"2\n2\n1\n2\n3\n", "line 6: the file ends"},
      {"-1\n2\n", "line 1: the width -1"},
      {"2\n40000\n", "line 2:"},
      {"", "line 1: the file ends"},
      // Found by fuzzing: the line came back raw in the message, control characters and all.
      {"2\n1\n1\n\x1B[2J\n", "line 4: \"\\x1B[2J\" is not a number"},
  };
  for (const Case& c : cases) {
    ScratchDirectory dir;
    WriteFile(dir / "helix.img", c.contents);
    GraphicsRig rig;
    rig.ui->helix = {7, 8, -1, -2};
    const HelixLoadResult result = LoadHelixImage(*rig.ui, dir / "helix.img");
    EXPECT_NE(result.error.find(dir / "helix.img"), std::string::npos) << result.error;
    EXPECT_NE(result.error.find(c.expected), std::string::npos) << c.contents << " gave: " << result.error;
    // Nothing is drawn from a file that is not whole, and nothing else changes.
    EXPECT_EQ(GetPixel(rig.fb(), 1, 1), 0) << c.contents;
    EXPECT_EQ(rig.ui->helixImage.width, 0);
    EXPECT_EQ(rig.ui->helix.helixX, 7);
  }
}

TEST(HelixImage, AMissingFileGivesItsNameAndTheSystemsErrorNumber) {
  ScratchDirectory dir;
  GraphicsRig rig;
  const HelixLoadResult result = LoadHelixImage(*rig.ui, dir / "helix.img");
  EXPECT_NE(result.error.find(dir / "helix.img"), std::string::npos) << result.error;
  EXPECT_EQ(result.errorNumber, ENOENT);
}

TEST(HelixImage, TheShippedPictureLoads) {
  GraphicsRig rig;
  const HelixLoadResult result = LoadHelixImage(*rig.ui, POOLSIM_SOURCE_DIR "/data/helix.img");
  ASSERT_EQ(result.error, "");
  std::array<int, 16> used{};
  for (const uint8_t c : rig.ui->helixImage.pixels) ++used[c];
  EXPECT_GT(used[0], 0);
  EXPECT_GE(std::count_if(used.begin() + 1, used.end(), [](int n) { return n > 0; }), 4) << "a picture in colour";
}

struct Animation : ::testing::Test {
  Animation() {
    rig.ui->helixImage = Image{64, 45, std::vector<uint8_t>(64 * 45, 12)};
    rig.ui->screenFlags.screenShown = false;
    ClearScreen(rig.fb());
  }
  const HelixMotion& motion() const { return rig.ui->helix; }
  GraphicsRig rig;
};

TEST_F(Animation, NothingMovesWhileTheDisplayIsOn) {
  rig.ui->screenFlags.screenShown = true;
  rig.world->randomState = 12345;
  AnimateHelix(*rig.world, *rig.ui);
  EXPECT_EQ(motion().helixX, 320);
  EXPECT_EQ(rig.world->randomState, 12345u);
  EXPECT_EQ(std::count(rig.fb().pixels.begin(), rig.fb().pixels.end(), 0), screenWidth * screenHeight);
}

// A state whose next draw of 100 gives a value other than 0, so that the step stays as it is.
uint32_t StateWithoutTurn(uint32_t from) {
  engine::World probe;
  // Takes the first suitable state from `from` upwards. The draws are made on a world of their
  // own, so the search leaves the test's world alone.
  for (uint32_t s = from;; ++s) {
    probe.randomState = s;
    if (engine::Random(probe, 100) != 0) return s;
  }
}

TEST_F(Animation, APictureStepErasesTheOldPlaceAndDrawsTheNew) {
  rig.world->randomState = StateWithoutTurn(1);
  AnimateHelix(*rig.world, *rig.ui);
  EXPECT_EQ(motion().helixX, 325);
  EXPECT_EQ(motion().helixY, 205);
  // From (325, 205) an image of 64 x 45 ends at (388, 249), so x 389 is already outside it.
  EXPECT_EQ(GetPixel(rig.fb(), 325, 205), 12);
  EXPECT_EQ(GetPixel(rig.fb(), 388, 249), 12);
  EXPECT_EQ(GetPixel(rig.fb(), 389, 249), 0);
  rig.world->randomState = StateWithoutTurn(1);
  AnimateHelix(*rig.world, *rig.ui);
  EXPECT_EQ(GetPixel(rig.fb(), 325, 205), 0) << "the old place is blacked out";
  EXPECT_EQ(GetPixel(rig.fb(), 330, 210), 12);
}

TEST_F(Animation, ThePictureBouncesOffTheEdges) {
  struct Case {
    HelixMotion from;
    HelixMotion to;
  };
  const Case cases[] = {
      {{568, 100, 5, 5}, {570, 105, -5, 5}},
      {{2, 100, -5, 5}, {0, 105, 5, 5}},
      {{100, 428, 3, 4}, {103, 430, 3, -4}},
      {{100, 1, 3, -4}, {103, 0, 3, 4}},
  };
  for (const Case& c : cases) {
    rig.ui->helix = c.from;
    rig.world->randomState = StateWithoutTurn(1);
    AnimateHelix(*rig.world, *rig.ui);
    const HelixMotion& h = motion();
    EXPECT_EQ(std::vector<int>({h.helixX, h.helixY, h.helixDX, h.helixDY}),
              std::vector<int>({c.to.helixX, c.to.helixY, c.to.helixDX, c.to.helixDY}))
        << c.from.helixX << "," << c.from.helixY;
  }
}

TEST_F(Animation, ThousandsOfStepsStayOnScreenAndNeverTouchTheRandomSequence) {
  uint32_t state = 987654321u;
  bool turned = false;
  for (int step = 0; step < 20000; ++step) {
    state = state * 2654435761u + 12345u;  // a different starting state for every step
    rig.world->randomState = state;
    const HelixMotion before = motion();
    AnimateHelix(*rig.world, *rig.ui);
    ASSERT_EQ(rig.world->randomState, state) << "step " << step;
    const HelixMotion& h = motion();
    ASSERT_TRUE(h.helixX >= 0 && h.helixX <= 570 && h.helixY >= 0 && h.helixY <= 430) << h.helixX << "," << h.helixY;
    ASSERT_TRUE(h.helixDX != 0 && h.helixDY != 0 && std::abs(h.helixDX) <= 5 && std::abs(h.helixDY) <= 5)
        << h.helixDX << "," << h.helixDY;
    turned = turned || (std::abs(h.helixDX) != std::abs(before.helixDX));
  }
  EXPECT_TRUE(turned) << "the direction changes now and then";
  // The picture lies wholly on the screen wherever it went: its last place shows every pixel.
  const HelixMotion& h = motion();
  EXPECT_EQ(GetPixel(rig.fb(), h.helixX + 63, h.helixY + 44), 12);
  EXPECT_EQ(std::count(rig.fb().pixels.begin(), rig.fb().pixels.end(), 12), 64 * 45);
}

}  // namespace
}  // namespace poolsim::ui
