// The screen services: everything the operator interface draws on and reads from, in one struct.
//
// The program draws into memory only: the 640x480 framebuffer (graphics) and the 80x25 text screen,
// one of which is shown at a time. Keys arrive in a queue of 8-bit codes (an extended key is 0 and
// then its scan code). A Backend shows the picture and fills the queue; it is asked for keys only
// when the queue is empty, so the key test after every cell's slice is a comparison in memory, and
// a backend that asks the operating system is asked at most every few milliseconds.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "common/clock.h"
#include "common/keyboard_queue.h"
#include "ui/backend.h"
#include "ui/fonts.h"
#include "ui/framebuffer.h"
#include "ui/text_screen.h"

namespace poolsim::ui {

// Exit code of a run ended because a prompt waits for a key that can never come.
constexpr int keysUsedUpExitCode = 1;

// When a throttled backend was last asked; the clock is read only every few key tests.
struct PollThrottle {
  uint32_t testsUntilClockRead = 0;
  std::chrono::steady_clock::time_point lastPoll{};
  std::chrono::steady_clock::time_point lastPresent{};
};

// Large (the framebuffer alone is 300 KB): keep it on the heap.
struct Screen {
  Framebuffer framebuffer;      // the graphics screen, with its 8x8 font
  TextScreen text;              // the text screen
  Font textFont;                // 8x16 glyphs that show the text screen as pixels
  common::KeyboardQueue keys;   // delivered and not yet read
  common::Clock clock;          // the real clock, or a fixed reading
  bool graphicsShown = false;   // which of the two screens is shown
  // A line the run wants seen beside the 640x480 screen, which stays as it is: a window shows it in
  // its title, the terminal on its last line below the graphics picture. Empty: nothing to say.
  std::string notice;
  Backend* backend = nullptr;   // not owned; null: no display, only the queued keys exist
  PollThrottle throttle;
};

// Reads both console fonts; on failure the message names the file and the package that has it.
[[nodiscard]] std::string LoadScreenFonts(Screen& screen);

// Switch the display between the two screens; neither screen's contents change.
void ShowGraphics(Screen& screen);
void ShowText(Screen& screen);

// The backend's part of a key test; KeyWaiting calls it only when the queue is empty.
bool PollForKeys(Screen& screen);

// After a key test that found no key: how many coming tests would find none either, since keys
// reach the queue only when the backend is polled; the cycle answers that many itself. A
// throttled backend hands over its count of tests until the next clock read.
uint32_t QuietKeyTests(Screen& screen);

// Is a key waiting? Cheap enough to ask after every cell's slice. A loop that only waits for the
// next key should call WaitForKey instead: polling never learns that no key can come.
inline bool KeyWaiting(Screen& screen) {
  if (common::KeyWaiting(screen.keys)) return true;
  return screen.backend != nullptr && PollForKeys(screen);
}

// Waits until a key is queued: true. False when none can come (a used-up key script, or one
// whose next step waits for a cycle that cannot come while the program waits); a wait for "any
// key" then simply goes on.
bool WaitForKey(Screen& screen);

// The next code, waiting for it. A prompt needs its answer: when no key can come, the run ends
// here with a message on standard error and keysUsedUpExitCode.
uint8_t ReadKey(Screen& screen);
[[noreturn]] void KeysUsedUpExit(const Screen& screen);

// Discards every key already delivered, including those the backend holds; keys a key script has
// still to deliver are kept.
void FlushKeyboard(Screen& screen);

// No key is queued and none will ever come: a key script has been used up.
bool KeysUsedUp(Screen& screen);

}  // namespace poolsim::ui
