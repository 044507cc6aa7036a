#include "ui/screen.h"

#include <gtest/gtest.h>

#include "ui_test_support.h"

namespace poolsim::ui {
namespace {

// Counts what the services ask of a backend that, like a window, asks the system for events.
class CountingBackend final : public Backend {
 public:
  void Present(const Screen& screen) override {
    ++presents;
    lastShownGraphics = screen.graphicsShown;
    wordZeroAtPresent = WordZero(screen);
  }
  void Poll(Screen& screen) override {
    ++polls;
    wordZeroAtPoll = WordZero(screen);
    for (const uint8_t code : arriving) common::PushKey(screen.keys, code);
    arriving.clear();
  }
  bool WaitForInput(Screen& screen) override {
    ++waits;
    Poll(screen);
    return common::KeyWaiting(screen.keys);
  }
  void CollectTypedAhead(Screen& screen) override { Poll(screen); }
  bool InputEnded() const override { return false; }
  std::string InputEndedMessage() const override { return ""; }
  std::chrono::microseconds PollInterval() const override { return std::chrono::hours(1); }
  bool ShowsAtNextPoll() const override { return showsAtNextPoll; }

  static uint8_t WordZero(const Screen& screen) {
    const MapRect block = MapCellRect(0);
    return GetPixel(screen.framebuffer, block.x1, block.y1);
  }

  std::vector<uint8_t> arriving;  // keys the "system" holds until the next poll
  int presents = 0, polls = 0, waits = 0;
  bool lastShownGraphics = false;
  bool showsAtNextPoll = false;                       // as a terminal with a picture put off
  uint8_t wordZeroAtPresent = 0, wordZeroAtPoll = 0;  // the map's first block as the backend saw it
};

TEST(ScreenServices, KeyTestsAskASlowBackendAtMostOncePerInterval) {
  auto screen = testing::MakeScreen();
  CountingBackend backend;
  screen->backend = &backend;
  for (int i = 0; i < 1000; ++i) EXPECT_FALSE(KeyWaiting(*screen));
  EXPECT_EQ(backend.polls, 1);

  // A queued key is answered from the queue alone.
  common::PushKey(screen->keys, 'K');
  EXPECT_TRUE(KeyWaiting(*screen));
  EXPECT_EQ(backend.polls, 1);

  // A wait always goes to the backend, and shows the picture first.
  EXPECT_EQ(ReadKey(*screen), 'K');
  backend.arriving = {'W'};
  const int presentsBefore = backend.presents;
  EXPECT_EQ(ReadKey(*screen), 'W');
  EXPECT_EQ(backend.waits, 1);
  EXPECT_EQ(backend.presents, presentsBefore + 1);
}

// A prompt's Enter and a P typed right behind it: the P must be handled in the same cycle, so the
// first key test after the answer asks the backend, however recently it was asked before.
TEST(ScreenServices, TheKeyTestAfterAPromptAsksTheBackendAtOnce) {
  auto screen = testing::MakeScreen();
  CountingBackend backend;
  screen->backend = &backend;
  EXPECT_FALSE(KeyWaiting(*screen));  // the poll that starts the interval
  testing::PushKeys(*screen, "\r");
  EXPECT_EQ(ReadKey(*screen), '\r');
  backend.arriving = {'P'};
  EXPECT_TRUE(KeyWaiting(*screen));
  EXPECT_EQ(backend.polls, 2);
  EXPECT_EQ(ReadKey(*screen), 'P');
}

TEST(ScreenServices, FlushDiscardsKeysTheBackendStillHolds) {
  auto screen = testing::MakeScreen();
  CountingBackend backend;
  screen->backend = &backend;
  common::PushKey(screen->keys, 'A');
  backend.arriving = {'B'};
  FlushKeyboard(*screen);
  EXPECT_FALSE(common::KeyWaiting(screen->keys));
  EXPECT_TRUE(backend.arriving.empty());
}

TEST(ScreenServices, SwitchingScreensShowsTheOtherAtOnceAndKeepsBoth) {
  auto screen = testing::MakeScreen();
  CountingBackend backend;
  screen->backend = &backend;
  PutPixel(screen->framebuffer, 3, 3, 12);
  WriteText(screen->text, "menu");
  ShowGraphics(*screen);
  EXPECT_EQ(backend.presents, 1);
  EXPECT_TRUE(backend.lastShownGraphics);
  ShowText(*screen);
  EXPECT_EQ(backend.presents, 2);
  EXPECT_FALSE(backend.lastShownGraphics);
  EXPECT_EQ(GetPixel(screen->framebuffer, 3, 3), 12);
  EXPECT_EQ(RowText(screen->text, 1).substr(0, 4), "menu");
}

// The pool map's colours are kept apart from the framebuffer until a picture needs them: the
// backend must find them painted whenever it may show the screen.
TEST(ScreenServices, TheBackendFindsThePoolMapPaintedWheneverItMayShowTheScreen) {
  auto screen = testing::MakeScreen();
  CountingBackend backend;
  screen->backend = &backend;
  ShowGraphics(*screen);
  NoteMapWords(screen->poolMap, 0, 1, 12);
  backend.showsAtNextPoll = true;
  EXPECT_FALSE(KeyWaiting(*screen));
  EXPECT_EQ(backend.wordZeroAtPoll, 12);

  NoteMapWords(screen->poolMap, 0, 1, 9);
  backend.arriving = {'W'};
  EXPECT_EQ(ReadKey(*screen), 'W');
  EXPECT_EQ(backend.wordZeroAtPresent, 9) << "a wait shows the picture first";
}

TEST(ScreenServices, WithoutABackendOnlyQueuedKeysExist) {
  auto screen = testing::MakeScreen();
  EXPECT_FALSE(KeyWaiting(*screen));
  EXPECT_FALSE(WaitForKey(*screen));
  EXPECT_TRUE(KeysUsedUp(*screen));
  testing::PushKeys(*screen, "x");
  EXPECT_FALSE(KeysUsedUp(*screen));
  EXPECT_EQ(ReadKey(*screen), 'x');
}

}  // namespace
}  // namespace poolsim::ui
