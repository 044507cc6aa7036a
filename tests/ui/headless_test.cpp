#include "ui/backends/headless.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>

#include "fatal_error_of.h"
#include "ui/palette.h"
#include "ui/screen.h"
#include "ui/screen_files.h"
#include "ui_test_support.h"

namespace poolsim::ui {
namespace {

using testing::MakeScreen;

// A screen fed by a script, with the cycle counter that `at` steps read.
struct ScriptedScreen {
  explicit ScriptedScreen(const std::string& script) : screen(MakeScreen()), backend(Parse(script), &cycleCount) {
    screen->backend = &backend;
  }
  static KeyScript Parse(const std::string& script) {
    KeyScriptResult result = ParseKeyScript(script, "keys.txt");
    if (!result.error.empty()) throw std::runtime_error(result.error);
    return result.script;
  }
  // The codes queued now, read without asking the script for more.
  std::vector<uint8_t> Queued() {
    std::vector<uint8_t> codes;
    while (common::KeyWaiting(screen->keys)) codes.push_back(common::PopKey(screen->keys));
    return codes;
  }

  int32_t cycleCount = 0;
  std::unique_ptr<Screen> screen;
  HeadlessBackend backend;
};

TEST(HeadlessKeys, AStepIsTakenOnlyWhenAskedAndTheKeysBeforeAreRead) {
  ScriptedScreen s("key A\ntype BC\nkey Up\n");
  EXPECT_TRUE(s.Queued().empty());  // nothing arrives before the program asks

  ASSERT_TRUE(KeyWaiting(*s.screen));
  EXPECT_EQ(s.Queued(), std::vector<uint8_t>{'A'});

  ASSERT_TRUE(KeyWaiting(*s.screen));
  EXPECT_EQ(ReadKey(*s.screen), 'B');
  ASSERT_TRUE(KeyWaiting(*s.screen));  // C still waits: the next step is not taken yet
  EXPECT_EQ(s.Queued(), std::vector<uint8_t>{'C'});

  EXPECT_EQ(ReadKey(*s.screen), 0);  // an extended key: 0, then its scan code
  EXPECT_EQ(ReadKey(*s.screen), common::scanUp);

  EXPECT_FALSE(KeyWaiting(*s.screen));
  EXPECT_TRUE(KeysUsedUp(*s.screen));
  EXPECT_FALSE(WaitForKey(*s.screen));  // a wait for any key returns at once
}

TEST(HeadlessKeys, AtHoldsBackTheStepsBelowItUntilTheCycleCount) {
  ScriptedScreen s("at 5\nkey Q\nat 7\nkey X\n");
  s.cycleCount = 4;
  EXPECT_FALSE(KeyWaiting(*s.screen));
  EXPECT_FALSE(KeyWaiting(*s.screen));
  EXPECT_FALSE(WaitForKey(*s.screen));  // no cycle runs while the program waits
  EXPECT_FALSE(KeysUsedUp(*s.screen));
  EXPECT_EQ(s.backend.InputEndedMessage(), "the key script keys.txt waits at line 1 for cycle 5 (now 4)");

  s.cycleCount = 5;
  ASSERT_TRUE(KeyWaiting(*s.screen));
  EXPECT_EQ(s.Queued(), std::vector<uint8_t>{'Q'});
  EXPECT_FALSE(KeyWaiting(*s.screen));

  s.cycleCount = 9;  // later than asked for: released at the first test
  ASSERT_TRUE(KeyWaiting(*s.screen));
  EXPECT_EQ(s.Queued(), std::vector<uint8_t>{'X'});
  EXPECT_TRUE(KeysUsedUp(*s.screen));
}

// The cycle may answer key tests itself while nothing can come before the next cycle; a step that
// is due, or a key in the queue, needs every test asked.
TEST(HeadlessKeys, KeyTestsNeedNoPollWhileTheScriptWaitsForALaterCycle) {
  constexpr uint32_t always = 0xFFFFFFFF;
  ScriptedScreen s("at 3\nkey A\n");
  EXPECT_FALSE(KeyWaiting(*s.screen));
  EXPECT_EQ(QuietKeyTests(*s.screen), always);
  s.cycleCount = 3;
  EXPECT_EQ(QuietKeyTests(*s.screen), 0u);
  ASSERT_TRUE(KeyWaiting(*s.screen));
  EXPECT_EQ(QuietKeyTests(*s.screen), 0u);
  EXPECT_EQ(s.Queued(), std::vector<uint8_t>{'A'});
  EXPECT_EQ(QuietKeyTests(*s.screen), always) << "the script is used up";
  EXPECT_EQ(QuietKeyTests(*ScriptedScreen("key B\n").screen), 0u);
}

TEST(HeadlessKeys, FlushDiscardsDeliveredKeysButNotStepsToCome) {
  ScriptedScreen s("type AB\nkey C\n");
  ASSERT_TRUE(KeyWaiting(*s.screen));
  FlushKeyboard(*s.screen);
  EXPECT_TRUE(s.Queued().empty());
  EXPECT_EQ(ReadKey(*s.screen), 'C');
}

TEST(HeadlessKeys, ALongTextFillsTheQueueInParts) {
  const std::string text(600, 'z');
  ScriptedScreen s("type " + text + "\nkey Q\n");
  std::string read;
  while (read.size() < text.size()) read += static_cast<char>(ReadKey(*s.screen));
  EXPECT_EQ(read, text);
  EXPECT_EQ(ReadKey(*s.screen), 'Q');
}

TEST(HeadlessShots, AShotShowsTheGraphicsAfterTheKeysBeforeItWereHandled) {
  testing::ScratchDirectory dir;
  ScriptedScreen s("key A\nshot " + (dir / "g.png") + "\nkey Q\n");
  ShowGraphics(*s.screen);
  Framebuffer& fb = s.screen->framebuffer;
  for (int x = 0; x < screenWidth; ++x) PutPixel(fb, x, 0, x % 16);
  ASSERT_EQ(ReadKey(*s.screen), 'A');
  SetColor(fb, 9);
  DrawRectangle(fb, 138, 1, 139, 2);  // the program's answer to A
  ASSERT_EQ(ReadKey(*s.screen), 'Q');

  const testing::StoredPng png = testing::ReadStoredPng(dir / "g.png");
  EXPECT_EQ(png.width, 640);
  EXPECT_EQ(png.height, 480);
  EXPECT_EQ(png.colorType, PNG_COLOR_TYPE_PALETTE);
  EXPECT_EQ(png.bitDepth, 8);
  ASSERT_EQ(png.palette.size(), 16u);
  for (size_t i = 0; i < 16; ++i) {
    EXPECT_EQ(png.palette[i].red, vgaPalette[i].red);
    EXPECT_EQ(png.palette[i].green, vgaPalette[i].green);
    EXPECT_EQ(png.palette[i].blue, vgaPalette[i].blue);
  }
  ASSERT_EQ(png.pixels.size(), fb.pixels.size());
  EXPECT_TRUE(std::equal(png.pixels.begin(), png.pixels.end(), fb.pixels.begin()));
  EXPECT_EQ(png.pixels[1 * 640 + 138], 9);
}

TEST(HeadlessShots, ATextModeShotRendersTheCellsWithTheTextFont) {
  testing::ScratchDirectory dir;
  ScriptedScreen s("shot " + (dir / "t.png") + "\n");
  ShowText(*s.screen);
  TextScreen& text = s.screen->text;
  SetBackgroundColor(text, 1);
  ClearWindow(text);
  SetTextColor(text, 14);
  MoveCursor(text, 80, 25);
  WriteText(text, "L");  // in the test font: the left column and the bottom row
  EXPECT_FALSE(WaitForKey(*s.screen));

  const testing::StoredPng png = testing::ReadStoredPng(dir / "t.png");
  ASSERT_EQ(png.width, 640);
  ASSERT_EQ(png.height, 400);
  ASSERT_EQ(png.colorType, PNG_COLOR_TYPE_PALETTE);
  auto at = [&](int x, int y) { return png.pixels[static_cast<size_t>(y) * 640 + static_cast<size_t>(x)]; };
  EXPECT_EQ(at(0, 0), 1);       // a blank cell: all background
  EXPECT_EQ(at(632, 384), 14);  // top of the L's stem, cell (80, 25)
  EXPECT_EQ(at(633, 384), 1);
  EXPECT_EQ(at(639, 399), 14);  // the end of its foot
  EXPECT_EQ(std::count(png.pixels.begin(), png.pixels.end(), 14), 15 + 8);
}

TEST(HeadlessShots, TextWritesTwentyFiveLinesOfEightyCharactersInUtf8) {
  testing::ScratchDirectory dir;
  ScriptedScreen s("text " + (dir / "screen.txt") + "\n");
  ShowGraphics(*s.screen);  // the text screen is written whichever screen is shown
  WriteText(s.screen->text,
            "\x82\xDB"
            "A");
  MoveCursor(s.screen->text, 80, 25);
  WriteText(s.screen->text, "\x01");
  EXPECT_FALSE(WaitForKey(*s.screen));

  const std::string contents = testing::ReadFile(dir / "screen.txt");
  std::string expected =
      "\xC3\xA9\xE2\x96\x88"
      "A" +
      std::string(77, ' ') + "\n";
  for (int row = 2; row <= 24; ++row) expected += std::string(80, ' ') + "\n";
  expected += std::string(79, ' ') + "\xE2\x98\xBA\n";  // the smiley of code 1
  EXPECT_EQ(contents, expected);
}

TEST(HeadlessShots, AShotThatCannotBeWrittenEndsTheRunNamingTheFile) {
  testing::ScratchDirectory dir;
  const std::string path = dir / "missing/dir/s.png";
  ScriptedScreen s("shot " + path + "\n");
  const common::FatalError error = poolsim::testing::FatalErrorOf([&] { KeyWaiting(*s.screen); });
  EXPECT_EQ(std::string(error.what()), path + ": No such file or directory (error 2)");
  EXPECT_EQ(error.exitCode, ENOENT);
}

TEST(HeadlessKeys, ReadingAKeyAfterTheScriptEndsTheRun) {
  ScriptedScreen s("key A\n");
  EXPECT_EQ(ReadKey(*s.screen), 'A');
  const common::FatalError error = poolsim::testing::FatalErrorOf([&] { ReadKey(*s.screen); });
  EXPECT_EQ(std::string(error.what()),
            "poolsim: the key script keys.txt is used up, but the program waits for an answer");
  EXPECT_EQ(error.exitCode, keysUsedUpExitCode);
}

}  // namespace
}  // namespace poolsim::ui
