#include "common/keyboard_queue.h"

namespace poolsim::common {

// The 8-bit indices wrap by themselves at 256, so the ring needs no modulo. One slot stays free
// so that a full ring is not mistaken for an empty one.
void PushKey(KeyboardQueue& queue, uint8_t code) {
  const uint8_t next = static_cast<uint8_t>(queue.tail + 1);
  if (next == queue.head) return;
  queue.codes[queue.tail] = code;
  queue.tail = next;
}

uint8_t PopKey(KeyboardQueue& queue) {
  if (!KeyWaiting(queue)) return noKey;
  const uint8_t code = queue.codes[queue.head];
  queue.head = static_cast<uint8_t>(queue.head + 1);
  return code;
}

void FlushKeyboard(KeyboardQueue& queue) { queue.head = queue.tail; }

}  // namespace poolsim::common
