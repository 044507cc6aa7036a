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
#include "ui/map_layer.h"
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
  Framebuffer framebuffer;     // the graphics screen, with its 8x8 font
  MapLayer poolMap;            // pool map colours not yet painted into the framebuffer
  TextScreen text;             // the text screen
  Font textFont;               // 8x16 glyphs that show the text screen as pixels
  common::KeyboardQueue keys;  // delivered and not yet read
  common::Clock clock;         // the real clock, or a fixed reading
  bool graphicsShown = false;  // which of the two screens is shown
  // The run's one-line status (cycle, population, rate, limit, notices), beside the two
  // screens: the window's title, the terminal's last row under the graphics screen.
  std::string statusLine;
  Backend* backend = nullptr;  // not owned; null: no display, only the queued keys exist
  PollThrottle throttle;
};

// Reads both console fonts; on failure the message names the file and the package that has it.
[[nodiscard]] std::string LoadScreenFonts(Screen& screen);

// Brings the framebuffer up to date with the pool map's colours; whatever reads the framebuffer's
// pixels (a backend's picture, a PNG of the screen) or writes over the map calls it first.
inline void PaintPoolMap(Screen& screen) { PaintMapLayer(screen.poolMap, screen.framebuffer); }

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

// The next code, waiting for it. A prompt needs its answer: when no key can come, RaiseKeysUsedUp
// ends the run.
uint8_t ReadKey(Screen& screen);
// Throws the FatalError (common/fatal_error.h) that says why no key can come, with
// keysUsedUpExitCode.
[[noreturn]] void RaiseKeysUsedUp(const Screen& screen);

// Lets time pass until `deadline`, showing the picture and taking keys meanwhile; returns early
// once a key waits, so the operator's keys are not held back by the wait.
void IdleUntil(Screen& screen, std::chrono::steady_clock::time_point deadline);

// Discards every key already delivered, including those the backend holds; keys a key script has
// still to deliver are kept.
void FlushKeyboard(Screen& screen);

// No key is queued and none will ever come: a key script has been used up.
bool KeysUsedUp(Screen& screen);

}  // namespace poolsim::ui
