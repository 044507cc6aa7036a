// The pace of a watched run: the keys that change the limit, the status line, and waits that end
// for a key.
#include "ui/run_pace.h"

#include <gtest/gtest.h>

#include <chrono>

#include "graphics_fixture.h"
#include "ui/command_keys.h"
#include "ui/ui_hooks.h"

namespace poolsim::ui {
namespace {

using testing::GraphicsRig;

TEST(RunPace, PlusMinusAndEqualsChangeTheLimit) {
  struct Case {
    int64_t limit;
    double rate;  // measured cycles a second
    uint8_t key;
    int64_t after;
  };
  const Case cases[] = {
      {50, 48, '+', 100},
      {50, 48, '-', 25},
      {1, 1, '-', 1},  // never below one cycle a second
      {50, 48, '=', 0},
      {0, 9000, '+', 0},     // no limit: nothing to double
      {0, 9000, '-', 4500},  // no limit: half the rate the run goes at
      {0, 0, '-', 0},        // no rate known yet
      {600'000, 9000, '+', largestCycleLimit},
  };
  for (const Case& c : cases) {
    GraphicsRig rig;
    rig.ui->pace.maxCyclesPerSecond = c.limit;
    rig.ui->pace.cyclesPerSecond = c.rate;
    EXPECT_TRUE(ChangeCycleLimit(*rig.world, *rig.ui, c.key));
    EXPECT_EQ(rig.ui->pace.maxCyclesPerSecond, c.after) << c.limit << " " << c.key;
    EXPECT_EQ(rig.ui->screen.statusLine, RunStatusLine(*rig.world, rig.ui->pace)) << "the status shows it at once";
  }
  GraphicsRig rig;
  rig.ui->pace.maxCyclesPerSecond = 50;
  for (const uint8_t key : {uint8_t{'P'}, uint8_t{'*'}, uint8_t{0}})
    EXPECT_FALSE(ChangeCycleLimit(*rig.world, *rig.ui, key));
  EXPECT_EQ(rig.ui->pace.maxCyclesPerSecond, 50);
}

// The three keys are no command keys: the screen and the run's state stay exactly as any unused
// key leaves them.
TEST(RunPace, TheKeysChangeNothingButTheLimit) {
  for (const bool autoUpdate : {false, true}) {
    GraphicsRig plain;
    GraphicsRig paced;
    for (GraphicsRig* rig : {&plain, &paced}) {
      rig->ui->screen.clock.fixed = common::ClockReading{1993, 7, 4, 0, 14, 5, 0, 0};
      rig->world->settings.autoUpdate = autoUpdate;
      rig->world->counters.cycleCount = 77;
      RedrawScreen(*rig->world, *rig->ui);
      rig->ui->pace.maxCyclesPerSecond = 40;
    }
    HandleKeys(*plain.world, *plain.ui, 'X');
    testing::PushKeys(paced.ui->screen, "-=");
    HandleKeys(*paced.world, *paced.ui, '+');
    EXPECT_EQ(paced.ui->pace.maxCyclesPerSecond, 0) << "+ doubled, - halved, = removed the limit";
    EXPECT_EQ(plain.ui->pace.maxCyclesPerSecond, 40);
    EXPECT_EQ(paced.fb().pixels, plain.fb().pixels) << "autoUpdate " << autoUpdate;
    EXPECT_EQ(paced.world->settings.banker, plain.world->settings.banker);
    EXPECT_FALSE(paced.world->counters.stopRequested);
  }
}

TEST(RunPace, TheStatusLineShowsCycleRateLimitAndNotice) {
  GraphicsRig rig;
  rig.world->counters.cycleCount = 1234;
  rig.world->counters.population = 56;
  RunPace pace;
  EXPECT_EQ(RunStatusLine(*rig.world, pace), "poolsim: cycle 1234, population 56, no limit (+ - =)");
  pace.cyclesPerSecond = 49.94;
  pace.maxCyclesPerSecond = 50;
  EXPECT_EQ(RunStatusLine(*rig.world, pace), "poolsim: cycle 1234, population 56, 49.9 cycles/s, limit 50 (+ - =)");
  pace.cyclesPerSecond = 73546.4;
  pace.maxCyclesPerSecond = 0;
  pace.notice = "frozen since cycle 1000";
  EXPECT_EQ(RunStatusLine(*rig.world, pace),
            "poolsim: frozen since cycle 1000 - cycle 1234, population 56, 73546 cycles/s, no limit (+ - =)");
  pace.neverLimited = true;
  pace.notice.clear();
  EXPECT_EQ(RunStatusLine(*rig.world, pace), "poolsim: cycle 1234, population 56, 73546 cycles/s");
}

// Delivers one key at its third poll, as a keyboard would while the program idles.
class KeyAtThirdPoll final : public Backend {
 public:
  void Present(const Screen&) override {}
  void Poll(Screen& screen) override {
    if (++polls == 3) testing::PushKeys(screen, "+");
  }
  bool WaitForInput(Screen&) override { return false; }
  void CollectTypedAhead(Screen&) override {}
  bool InputEnded() const override { return false; }
  std::string InputEndedMessage() const override { return ""; }
  std::chrono::microseconds PollInterval() const override { return std::chrono::microseconds(0); }
  int polls = 0;
};

// A wait an hour long ends with the key that arrives during it: with a limit of one cycle an hour
// in spirit, the operator's keys still come through at once.
TEST(RunPace, AWaitForTheCyclesTurnEndsWithAKey) {
  GraphicsRig rig;
  KeyAtThirdPoll keyboard;
  rig.ui->screen.backend = &keyboard;
  IdleUntil(rig.ui->screen, std::chrono::steady_clock::now() + std::chrono::hours(1));
  EXPECT_EQ(keyboard.polls, 3);
  EXPECT_TRUE(common::KeyWaiting(rig.ui->screen.keys));
}

// A key script counts cycles, not time: its run is never held back, whatever the limit.
TEST(RunPace, AKeyScriptRunIsNeverLimited) {
  GraphicsRig rig;
  rig.ui->pace.maxCyclesPerSecond = 1;
  rig.ui->pace.neverLimited = true;
  for (int cycle = 1; cycle <= 100; ++cycle) {
    rig.world->counters.cycleCount = cycle;
    PaceCycle(*rig.world, *rig.ui);
  }
  EXPECT_EQ(rig.ui->pace.nextCycleDue, std::chrono::steady_clock::time_point{}) << "the limit was taken up";
}

}  // namespace
}  // namespace poolsim::ui
