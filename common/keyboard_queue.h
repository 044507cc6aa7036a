// The keyboard queue: 8-bit key codes delivered and not yet read. An extended key is the code 0
// followed by its scan code.
#pragma once

#include <array>
#include <cstdint>

namespace poolsim::common {

constexpr uint8_t scanUp = 72, scanDown = 80, scanLeft = 75, scanRight = 77;
constexpr uint8_t scanPgUp = 73, scanPgDn = 81, scanHome = 71, scanEnd = 79;
constexpr uint8_t noKey = 255;

struct KeyboardQueue {
  std::array<uint8_t, 256> codes{};  // a ring; head == tail means empty
  uint8_t head = 0;                  // next code to read
  uint8_t tail = 0;                  // where the next delivered code goes
};

inline bool KeyWaiting(const KeyboardQueue& queue) { return queue.head != queue.tail; }
// Drops the code when the queue is full (255 codes waiting), as a full keyboard buffer does.
void PushKey(KeyboardQueue& queue, uint8_t code);
// The next code; only call when KeyWaiting.
uint8_t PopKey(KeyboardQueue& queue);
// Discards every code that waits.
void FlushKeyboard(KeyboardQueue& queue);

}  // namespace poolsim::common
