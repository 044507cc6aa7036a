// The contract between the screen services and whatever shows the screen. All drawing happens in
// memory (ui/screen.h); a backend only shows the picture and feeds keys, so the headless backend
// the tests use behaves like a window or a terminal in everything but the showing.
#pragma once

#include <chrono>
#include <string>

namespace poolsim::ui {

struct Screen;

class Backend {
 public:
  virtual ~Backend() = default;

  // Shows the picture as it stands: the framebuffer when screen.graphicsShown, else the text
  // screen. Called at most 60 times a second while the program runs, before every wait for a
  // key and after every switch between the two screens.
  virtual void Present(const Screen& screen) = 0;

  // Moves the keys that have arrived into screen.keys without blocking. Called for a key test
  // that finds the queue empty, at most once per PollInterval.
  virtual void Poll(Screen& screen) = 0;

  // Blocks until screen.keys holds a key (true) or no key can come for this wait (false: the
  // input has ended, as a used-up key script has). Called only with the queue empty.
  virtual bool WaitForInput(Screen& screen) = 0;

  // Called before the queue is emptied: a backend that buffers keys of its own moves them into
  // screen.keys, so that they are discarded too. Keys still to come are never taken here.
  virtual void CollectTypedAhead(Screen& screen) = 0;

  // True once no key will ever arrive again.
  virtual bool InputEnded() const = 0;
  // Why no key came, for the message when a prompt cannot be answered.
  virtual std::string InputEndedMessage() const = 0;

  // Least time between two polls. Zero for a backend whose Poll only looks at memory and must see
  // every key test (the key script counts them); a backend that asks the system for events gives
  // a few milliseconds, so that the key test after every cell's slice stays cheap.
  virtual std::chrono::microseconds PollInterval() const = 0;

  // True when the next Poll may show the picture (a present put off, a resized terminal), so that
  // the pool map is painted into the framebuffer first; other polls need no picture brought up
  // to date.
  virtual bool ShowsAtNextPoll() const { return false; }

  // True when no key can arrive before the run's next cycle (a key script that is used up or
  // waits for a later cycle), so that the key tests of the rest of the cycle need not poll.
  virtual bool NoKeyThisCycle() const { return false; }
};

}  // namespace poolsim::ui
