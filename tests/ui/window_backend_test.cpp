// The window display: SDL's keys as PC codes (no display needed), and the window itself on a
// private X server, read back through screenshots.
#ifdef POOLSIM_HAVE_WINDOW

#include "ui/backends/sdl/window_backend.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "ui/backends/sdl/window_keys.h"
#include "ui/display_choice.h"
#include "ui/palette.h"
#include "ui/screen.h"
#include "ui/text_screen.h"
#include "ui_test_support.h"
#include "x_server.h"

namespace poolsim::ui {
namespace {

using Codes = std::vector<uint8_t>;

Codes KeyDown(SDL_Keycode sym, uint16_t mod = KMOD_NONE) {
  SDL_Keysym key{};
  key.sym = sym;
  key.mod = mod;
  Codes codes;
  AppendKeyDownCodes(key, codes);
  return codes;
}

Codes Text(const char* utf8) {
  Codes codes;
  AppendTextCodes(utf8, codes);
  return codes;
}

TEST(WindowKeys, KeysThatTypeNoTextGiveTheirPcCodes) {
  const struct {
    SDL_Keycode sym;
    uint16_t mod;
    Codes codes;
  } cases[] = {
      {SDLK_RETURN, KMOD_NONE, {13}},
      {SDLK_KP_ENTER, KMOD_NUM, {13}},
      {SDLK_ESCAPE, KMOD_NONE, {27}},
      {SDLK_BACKSPACE, KMOD_NONE, {8}},
      {SDLK_TAB, KMOD_NONE, {9}},
      {SDLK_UP, KMOD_NONE, {0, 72}},
      {SDLK_DOWN, KMOD_SHIFT, {0, 80}},
      {SDLK_LEFT, KMOD_NONE, {0, 75}},
      {SDLK_RIGHT, KMOD_NONE, {0, 77}},
      {SDLK_PAGEUP, KMOD_NONE, {0, 73}},
      {SDLK_PAGEDOWN, KMOD_NONE, {0, 81}},
      {SDLK_HOME, KMOD_NONE, {0, 71}},
      {SDLK_END, KMOD_NUM, {0, 79}},
      // The keypad is the cursor block while num lock is off; with it on, its digits come as text.
      {SDLK_KP_8, KMOD_NONE, {0, 72}},
      {SDLK_KP_3, KMOD_NONE, {0, 81}},
      {SDLK_KP_1, KMOD_NONE, {0, 79}},
      {SDLK_KP_8, KMOD_NUM, {}},
      // Printable keys give nothing here: their characters follow as text input, so a letter is
      // never delivered twice.
      {SDLK_a, KMOD_NONE, {}},
      {SDLK_q, KMOD_SHIFT, {}},
      {SDLK_5, KMOD_NONE, {}},
      {SDLK_SPACE, KMOD_NONE, {}},
      // Shortcuts of the desktop are not typing.
      {SDLK_RETURN, KMOD_LALT, {}},
      {SDLK_UP, KMOD_LCTRL, {}},
      {SDLK_F1, KMOD_NONE, {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(KeyDown(c.sym, c.mod), c.codes) << SDL_GetKeyName(c.sym) << " mod " << c.mod;
  }
}

TEST(WindowKeys, TextInputGivesCodePage437Characters) {
  const struct {
    const char* utf8;
    Codes codes;
  } cases[] = {
      {"a", {'a'}},
      {"Q", {'Q'}},  // shift's capital, as typed
      {"7", {'7'}},
      {" ", {' '}},
      {"~", {'~'}},
      {"Ab1", {'A', 'b', '1'}},  // an input method may deliver several at once
      {"\xC3\xA9", {130}},       // é
      {"\xC3\x9F", {225}},       // ß
      {"\xE2\x96\x88", {219}},   // the full block
      {"\xE2\x82\xAC", {}},      // the euro sign: not in the PC character set
      {"\xE2\x98\xBA", {}},      // ☺ shows code 1, but typing it is not a control code
      {"\x7F", {}},              // DEL
      {"x\xFFy", {'x', 'y'}},    // a malformed byte is dropped, the rest kept
      {"\xC3", {}},              // a sequence cut short
      {"\xE2\x96"
       "a",
       {'a'}},
  };
  for (const auto& c : cases) EXPECT_EQ(Text(c.utf8), c.codes) << c.utf8;
}

// A display the window tests share: 1280x1024 takes the picture at a factor of 2 with room to
// spare, so a factor off by one shows.
class WindowOnXServer : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!poolsim::testing::MissingWindowTool().empty()) return;
    server_ = new poolsim::testing::XServer(1280, 1024);
    if (server_->Running()) setenv("DISPLAY", server_->Display().c_str(), 1);
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }

  void SetUp() override {
    const std::string missing = poolsim::testing::MissingWindowTool();
    if (!missing.empty()) GTEST_SKIP() << missing << " is not installed";
    ASSERT_TRUE(server_ != nullptr && server_->Running()) << "Xvfb did not start";
    WindowOpening opening = OpenWindowBackend();
    ASSERT_EQ(opening.failure, WindowFailure::none) << opening.reason;
    backend_ = std::move(opening.backend);
    screen_ = testing::MakeScreen();
    screen_->backend = backend_.get();
    geometry_ = poolsim::testing::FindWindow(*server_, "poolsim");
    ASSERT_GT(geometry_.width, 0) << "the window does not appear";
  }

  // The screen once the picture at logical (x, y) has the expected colour, or the last screenshot
  // taken when it never does: the display thread shows a picture soon, not at once.
  poolsim::testing::ScreenShot ShotShowing(int x, int y, uint8_t color) const {
    poolsim::testing::ScreenShot shot;
    for (int attempt = 0; attempt < 100; ++attempt) {
      shot = server_->Shot(scratch_ / "screen.rgb");
      if (shot.width > 0 && Pixel(shot, x, y) == Colour(color)) return shot;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return shot;
  }

  // The centre of the screen pixels that logical pixel (x, y) is scaled to.
  poolsim::testing::Rgb8 Pixel(const poolsim::testing::ScreenShot& shot, int x, int y) const {
    const int factor = geometry_.width / screenWidth;
    return shot.At(geometry_.x + x * factor + factor / 2, geometry_.y + y * factor + factor / 2);
  }

  static poolsim::testing::Rgb8 Colour(uint8_t index) {
    const Rgb& c = vgaPalette[index];
    return {c.red, c.green, c.blue};
  }

  static poolsim::testing::XServer* server_;
  testing::ScratchDirectory scratch_;
  std::unique_ptr<Backend> backend_;
  std::unique_ptr<Screen> screen_;
  poolsim::testing::WindowGeometry geometry_;
};

poolsim::testing::XServer* WindowOnXServer::server_ = nullptr;

TEST_F(WindowOnXServer, ShowsTheGraphicsScreenInTheVgaColoursScaledByTheLargestWholeFactor) {
  EXPECT_EQ(geometry_.width, 2 * screenWidth);
  EXPECT_EQ(geometry_.height, 2 * screenHeight);

  // Sixteen bands of 40 pixels, one per colour, and one odd pixel that must come out as exactly
  // one 2x2 block.
  Framebuffer& fb = screen_->framebuffer;
  for (int x = 0; x < screenWidth; ++x) {
    for (int y = 0; y < screenHeight; ++y) PutPixel(fb, x, y, x / 40);
  }
  PutPixel(fb, 100, 200, 12);
  ShowGraphics(*screen_);

  const poolsim::testing::ScreenShot shot = ShotShowing(100, 200, 12);
  ASSERT_GT(shot.width, 0) << "no screenshot";
  for (int color = 0; color < paletteSize; ++color) {
    EXPECT_EQ(Pixel(shot, color * 40 + 20, 240), Colour(static_cast<uint8_t>(color))) << "band " << color;
  }
  const int left = geometry_.x + 200;
  const int top = geometry_.y + 400;
  for (const auto& [dx, dy] : {std::pair{0, 0}, {1, 0}, {0, 1}, {1, 1}}) {
    EXPECT_EQ(shot.At(left + dx, top + dy), Colour(12)) << dx << "," << dy;
  }
  EXPECT_EQ(shot.At(left + 2, top), Colour(2));
  EXPECT_EQ(shot.At(left, top - 1), Colour(2));
  EXPECT_EQ(shot.At(left - 1, top), Colour(2));
}

TEST_F(WindowOnXServer, ShowsTheTextScreenWithItsFontCentredInThePicture) {
  TextScreen& text = screen_->text;
  SetBackgroundColor(text, 1);
  SetTextColor(text, 14);
  ClearWindow(text);
  WriteText(text, "L");  // the test font's L: its left column and bottom row
  MoveCursor(text, 40, 20);
  ShowText(*screen_);

  // 25 rows of 16 pixels make 400 of the 480: 40 black rows above and below.
  const poolsim::testing::ScreenShot shot = ShotShowing(0, 40, 14);
  ASSERT_GT(shot.width, 0) << "no screenshot";
  EXPECT_EQ(Pixel(shot, 0, 40), Colour(14));
  EXPECT_EQ(Pixel(shot, 1, 40), Colour(1));
  EXPECT_EQ(Pixel(shot, 7, 55), Colour(14));
  EXPECT_EQ(Pixel(shot, 7, 54), Colour(1));
  EXPECT_EQ(Pixel(shot, 8, 55), Colour(1));
  EXPECT_EQ(Pixel(shot, 320, 39), Colour(0));
  EXPECT_EQ(Pixel(shot, 320, 41), Colour(1));
  EXPECT_EQ(Pixel(shot, 639, 439), Colour(1));
  EXPECT_EQ(Pixel(shot, 639, 440), Colour(0));
}

TEST_F(WindowOnXServer, KeysTypedInTheWindowArriveAsPcCodes) {
  int status = -1;
  poolsim::testing::Capture(server_->Env() +
                                "xdotool search --name '^poolsim$' windowfocus --sync key --delay 10 "
                                "a shift+b 5 space Return Escape BackSpace Tab Up Down Left Right Prior Next Home End",
                            &status);
  ASSERT_EQ(status, 0);
  const Codes expected{'a', 'B', '5', ' ', 13, 27, 8, 9, 0, 72, 0, 80, 0, 75, 0, 77, 0, 73, 0, 81, 0, 71, 0, 79};
  Codes got;
  for (int attempt = 0; attempt < 200 && got.size() < expected.size(); ++attempt) {
    backend_->Poll(*screen_);
    while (common::KeyWaiting(screen_->keys)) got.push_back(common::PopKey(screen_->keys));
    if (got.size() < expected.size()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(got, expected);
  EXPECT_FALSE(backend_->InputEnded());
}

TEST_F(WindowOnXServer, TheCloseButtonAsksTheRunToEndAndEndsEveryWait) {
  testing::PushKeys(*screen_, "P");
  SDL_Event close{};
  close.type = SDL_WINDOWEVENT;
  close.window.event = SDL_WINDOWEVENT_CLOSE;
  ASSERT_EQ(SDL_PushEvent(&close), 1);
  for (int attempt = 0; attempt < 200 && !backend_->InputEnded(); ++attempt) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(backend_->InputEnded());

  // A message box waiting for any key goes on; its flush took the P.
  FlushKeyboard(*screen_);
  EXPECT_FALSE(WaitForKey(*screen_));
  // The run's next key test finds a Q, however often a Q was swallowed before.
  for (int round = 0; round < 2; ++round) {
    backend_->Poll(*screen_);
    ASSERT_TRUE(common::KeyWaiting(screen_->keys));
    EXPECT_EQ(common::PopKey(screen_->keys), 'Q');
  }
  EXPECT_EQ(backend_->InputEndedMessage(), "the window was closed");
}

// Restores an environment variable when the test ends.
class SavedVariable {
 public:
  explicit SavedVariable(const char* name) : name_(name) {
    const char* value = std::getenv(name);
    if (value != nullptr) value_ = value;
    set_ = value != nullptr;
  }
  ~SavedVariable() {
    if (set_) {
      setenv(name_, value_.c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }
  SavedVariable(const SavedVariable&) = delete;
  SavedVariable& operator=(const SavedVariable&) = delete;

 private:
  const char* name_;
  std::string value_;
  bool set_ = false;
};

TEST(WindowOpening, WithoutADesktopTheWindowAskedForEndsStartUpWithAVgaLine) {
  const SavedVariable display("DISPLAY"), wayland("WAYLAND_DISPLAY"), driver("SDL_VIDEODRIVER");
  unsetenv("WAYLAND_DISPLAY");
  unsetenv("SDL_VIDEODRIVER");
  // No server at that number; and none named at all, where SDL would otherwise draw off screen.
  for (const char* value : {":32767", ""}) {
    if (*value != 0) {
      setenv("DISPLAY", value, 1);
    } else {
      unsetenv("DISPLAY");
    }
    const WindowOpening opening = OpenWindowBackend();
    EXPECT_EQ(opening.backend, nullptr) << value;
    EXPECT_EQ(opening.failure, WindowFailure::driver) << value;
    EXPECT_FALSE(opening.reason.empty()) << value;

    const OpenedDisplay opened = OpenDisplay(DisplayRequest::window);
    EXPECT_EQ(opened.backend, nullptr) << value;
    EXPECT_EQ(opened.error, "VGA: the window display cannot be opened: " + opening.reason + "\n") << value;
  }
}

}  // namespace
}  // namespace poolsim::ui

#endif  // POOLSIM_HAVE_WINDOW
