#include "ui/screen.h"

#include <limits>
#include <thread>
#include <utility>

#include "common/fatal_error.h"

namespace poolsim::ui {
namespace {

// A key test costs a clock read only this often; at a few thousand tests a cycle the clock is
// still read far more often than PollInterval asks.
constexpr uint32_t keyTestsPerClockRead = 32;
constexpr auto presentInterval = std::chrono::microseconds(1'000'000 / 60);
// The longest sleep of an idle wait between two looks for keys: keys feel immediate.
constexpr auto idleSlice = std::chrono::milliseconds(5);

std::string LoadOneFont(const std::string& fileName, int height, Font& font) {
  FontResult result = LoadFont(fileName);
  if (!result.error.empty()) return result.error + " (the Debian package console-setup-linux installs it)";
  if (result.font.height != height) {
    return "font " + fileName + ": its glyphs are " + std::to_string(result.font.height) + " pixels high, not " +
           std::to_string(height);
  }
  font = std::move(result.font);
  return "";
}

void PresentNow(Screen& screen) {
  if (screen.backend == nullptr) return;
  PaintPoolMap(screen);
  screen.backend->Present(screen);
  screen.throttle.lastPresent = std::chrono::steady_clock::now();
}

}  // namespace

// Both fonts are loaded into locals and moved in last, so a failure leaves the screen's fonts as
// they were.
std::string LoadScreenFonts(Screen& screen) {
  Font graphics;
  Font text;
  std::string error = LoadOneFont(graphicsFontFile, 8, graphics);
  if (error.empty()) error = LoadOneFont(textFontFile, 16, text);
  if (!error.empty()) return error;
  BorrowMissingGlyphs(graphics, text);
  BorrowMissingGlyphs(text, graphics);
  screen.framebuffer.font = std::move(graphics);
  screen.textFont = std::move(text);
  return "";
}

void ShowGraphics(Screen& screen) {
  screen.graphicsShown = true;
  PresentNow(screen);
}

void ShowText(Screen& screen) {
  screen.graphicsShown = false;
  PresentNow(screen);
}

bool PollForKeys(Screen& screen) {
  Backend& backend = *screen.backend;
  const std::chrono::microseconds interval = backend.PollInterval();
  if (interval.count() > 0) {
    PollThrottle& throttle = screen.throttle;
    if (throttle.testsUntilClockRead > 0) {
      --throttle.testsUntilClockRead;
      return false;
    }
    throttle.testsUntilClockRead = keyTestsPerClockRead;
    const auto now = std::chrono::steady_clock::now();
    if (throttle.lastPoll != std::chrono::steady_clock::time_point{} && now - throttle.lastPoll < interval)
      return false;
    throttle.lastPoll = now;
    if (now - throttle.lastPresent >= presentInterval) PresentNow(screen);
    if (backend.ShowsAtNextPoll()) PaintPoolMap(screen);
  }
  backend.Poll(screen);
  return common::KeyWaiting(screen.keys);
}

uint32_t QuietKeyTests(Screen& screen) {
  if (screen.backend == nullptr || common::KeyWaiting(screen.keys)) return 0;
  // Handing over the count also zeroes it, so tests the caller answers are not counted twice: with
  // 20 left it returns 20, and the next test here reads the clock.
  if (screen.backend->PollInterval().count() > 0) return std::exchange(screen.throttle.testsUntilClockRead, 0);
  return screen.backend->NoKeyThisCycle() ? std::numeric_limits<uint32_t>::max() : 0;
}

bool WaitForKey(Screen& screen) {
  // Whatever answers this wait, the next key test asks the backend at once: keys typed right
  // after a prompt's answer are handled in the same cycle, as keys typed ahead always are.
  screen.throttle.testsUntilClockRead = 0;
  screen.throttle.lastPoll = {};
  if (common::KeyWaiting(screen.keys)) return true;
  if (screen.backend == nullptr) return false;
  // Shows what has been drawn so far, since PollForKeys presents nothing while this call blocks.
  PresentNow(screen);
  return screen.backend->WaitForInput(screen) && common::KeyWaiting(screen.keys);
}

uint8_t ReadKey(Screen& screen) {
  if (!WaitForKey(screen)) RaiseKeysUsedUp(screen);
  return common::PopKey(screen.keys);
}

void RaiseKeysUsedUp(const Screen& screen) {
  const std::string why = screen.backend != nullptr ? screen.backend->InputEndedMessage() : "no keyboard is attached";
  throw common::FatalError("poolsim: " + why + ", but the program waits for an answer", keysUsedUpExitCode);
}

void IdleUntil(Screen& screen, std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    if (common::KeyWaiting(screen.keys)) break;
    const auto now = std::chrono::steady_clock::now();
    if (screen.backend != nullptr) {
      if (now - screen.throttle.lastPresent >= presentInterval) PresentNow(screen);
      if (screen.backend->ShowsAtNextPoll()) PaintPoolMap(screen);
      screen.backend->Poll(screen);
      if (common::KeyWaiting(screen.keys)) break;
    }
    if (now >= deadline) break;
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(deadline - now, idleSlice));
  }
  // The next key test asks the backend at once.
  screen.throttle.testsUntilClockRead = 0;
  screen.throttle.lastPoll = {};
}

void FlushKeyboard(Screen& screen) {
  // Collected first, so that keys the backend still holds are in the queue when it is emptied.
  if (screen.backend != nullptr) screen.backend->CollectTypedAhead(screen);
  common::FlushKeyboard(screen.keys);
}

bool KeysUsedUp(Screen& screen) {
  if (KeyWaiting(screen)) return false;
  return screen.backend == nullptr || screen.backend->InputEnded();
}

}  // namespace poolsim::ui
