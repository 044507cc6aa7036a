// The keys a display's own thread takes in (the window's events, a web page's messages), held
// under the display's lock until the program's thread has room for them in its key queue.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "ui/screen.h"

namespace poolsim::ui {

// Moves held keys into the screen's queue while it has room; the caller holds the display's lock.
void TakeHeldKeys(std::vector<uint8_t>& held, Screen& screen);

// Whether interrupted (may be null) says that a signal asks the run to end.
bool SignalledToEnd(int (*interrupted)());

// Waits on arrived, under lock, until ready() holds. A signal wakes no condition variable, so
// while one may come (interrupted not null) the wait looks now and then.
void WaitUntilReady(std::condition_variable& arrived, std::unique_lock<std::mutex>& lock,
                    const std::function<bool()>& ready, int (*interrupted)());

}  // namespace poolsim::ui
