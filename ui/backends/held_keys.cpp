#include "ui/backends/held_keys.h"

#include <chrono>
#include <cstddef>

#include "common/keyboard_queue.h"

namespace poolsim::ui {
namespace {

// How often a wait for a key looks for a signal that asks the run to end.
constexpr auto interruptLook = std::chrono::milliseconds(100);

}  // namespace

void TakeHeldKeys(std::vector<uint8_t>& held, Screen& screen) {
  size_t taken = 0;
  while (taken < held.size() && static_cast<uint8_t>(screen.keys.tail + 1) != screen.keys.head) {
    common::PushKey(screen.keys, held[taken++]);
  }
  held.erase(held.begin(), held.begin() + static_cast<std::ptrdiff_t>(taken));
}

bool SignalledToEnd(int (*interrupted)()) { return interrupted != nullptr && interrupted() != 0; }

void WaitUntilReady(std::condition_variable& arrived, std::unique_lock<std::mutex>& lock,
                    const std::function<bool()>& ready, int (*interrupted)()) {
  while (!ready()) {
    if (interrupted == nullptr) {
      arrived.wait(lock);
    } else {
      arrived.wait_for(lock, interruptLook);
    }
  }
}

}  // namespace poolsim::ui
