/*
 * Checks the ring of waiting key codes: they leave in the order they came, a full ring refuses new
 * ones, and flushing empties it without spoiling later use.
 */
#include "common/keyboard_queue.h"

#include <gtest/gtest.h>

namespace poolsim::common {
namespace {

TEST(KeyboardQueue, DeliversCodesInOrderAcrossTheRingEnd) {
  KeyboardQueue queue;
  // Start near the end of the ring so that both indices wrap.
  queue.head = queue.tail = 250;
  // Equal indices mean an empty queue, wherever in the ring they stand.
  for (int i = 0; i < 10; ++i) PushKey(queue, static_cast<uint8_t>(i));
  for (int i = 0; i < 10; ++i) {
    ASSERT_TRUE(KeyWaiting(queue));
    EXPECT_EQ(PopKey(queue), i);
  }
  EXPECT_FALSE(KeyWaiting(queue));
}

TEST(KeyboardQueue, ExtendedKeyIsZeroThenScanCode) {
  KeyboardQueue queue;
  PushKey(queue, 0);
  // An extended key takes two entries, so a reader that gets 0 must pop once more for the scan
  // code.
  PushKey(queue, scanUp);
  PushKey(queue, 'Q');
  EXPECT_EQ(PopKey(queue), 0);
  EXPECT_EQ(PopKey(queue), scanUp);
  EXPECT_EQ(PopKey(queue), 'Q');
}

TEST(KeyboardQueue, FullQueueDropsNewCodesAndKeepsWaitingOnes) {
  KeyboardQueue queue;
  // Codes 0 to 254 are kept and the last 45 pushes are lost.
  for (int i = 0; i < 300; ++i) PushKey(queue, static_cast<uint8_t>(i));
  int count = 0;
  while (KeyWaiting(queue)) {
    EXPECT_EQ(PopKey(queue), static_cast<uint8_t>(count));
    ++count;
  }
  EXPECT_EQ(count, 255);
}

TEST(FlushKeyboard, DiscardsEveryWaitingKeyAndKeepsTheQueueUsable) {
  KeyboardQueue queue;
  FlushKeyboard(queue);
  EXPECT_FALSE(KeyWaiting(queue));

  for (uint8_t code : {'A', 'B', 'C', 'D', 'E'}) PushKey(queue, code);
  FlushKeyboard(queue);
  EXPECT_FALSE(KeyWaiting(queue));
  EXPECT_EQ(PopKey(queue), noKey);

  PushKey(queue, 'Z');
  EXPECT_EQ(PopKey(queue), 'Z');
}

}  // namespace
}  // namespace poolsim::common
