#include "ui/command_keys.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>

#include "common/text.h"
#include "engine/cycle.h"
#include "fatal_error_of.h"
#include "graphics_fixture.h"
#include "ui/status_panel.h"
#include "ui/ui_hooks.h"

namespace poolsim::ui {
namespace {

using testing::GraphicsRig;
using testing::InScratchDirectory;
using testing::PushKeys;
using testing::TextAt;

bool AllBlack(const Framebuffer& fb) {
  return std::all_of(fb.pixels.begin(), fb.pixels.end(), [](uint8_t p) { return p == 0; });
}

// A rig showing the rebuilt screen, as the cycle sees it.
struct Running : GraphicsRig {
  // The GraphicsRig base is constructed first, so world and ui already exist when the screen is
  // drawn.
  Running() { RedrawScreen(*world, *ui); }
  bool Queued() { return common::KeyWaiting(ui->screen.keys); }
};

TEST(CommandKeys, ToggleKeysShowTheNewStateAtOnce) {
  struct Case {
    uint8_t key;
    bool engine::Settings::*flag;
    int valueY;
  };
  const Case cases[] = {{'A', &engine::Settings::autoUpdate, 230}, {'B', &engine::Settings::banker, 210}};
  for (const Case& c : cases) {
    // A new rig for each case: the first press must find the flag off, and the second must turn it
    // off again.
    Running rig;
    HandleKeys(*rig.world, *rig.ui, c.key);
    EXPECT_TRUE(rig.world->settings.*c.flag) << c.key;
    // All four cells are compared, so an O left over from " Off" in the second cell would fail.
    EXPECT_EQ(TextAt(rig.fb(), 101, c.valueY, 4, 3), "  On") << c.key;
    HandleKeys(*rig.world, *rig.ui, c.key);
    EXPECT_FALSE(rig.world->settings.*c.flag) << c.key;
    EXPECT_EQ(TextAt(rig.fb(), 101, c.valueY, 4, 3), " Off") << c.key;
  }
}

TEST(CommandKeys, KeysTypedAheadAreAllHandledInOneCallUpperCased) {
  Running rig;
  PushKeys(rig.ui->screen, "ab");
  // noKey brings no key of its own, so both changes must come from the queue.
  HandleKeys(*rig.world, *rig.ui, common::noKey);
  EXPECT_TRUE(rig.world->settings.autoUpdate);
  EXPECT_TRUE(rig.world->settings.banker);
  EXPECT_FALSE(rig.Queued());
}

TEST(CommandKeys, QuitStopsTheRunAndOtherKeysChangeNothing) {
  Running rig;
  const auto before = rig.fb().pixels;
  // A key passed directly skips the upper-casing that queued keys get, so q stays unknown here.
  for (const uint8_t key : {uint8_t{'X'}, uint8_t{'q'}, uint8_t{0}, uint8_t{'5'}}) HandleKeys(*rig.world, *rig.ui, key);
  EXPECT_FALSE(rig.world->counters.stopRequested) << "keys come upper-cased; q is not Q";
  EXPECT_EQ(rig.fb().pixels, before);
  HandleKeys(*rig.world, *rig.ui, 'Q');
  EXPECT_TRUE(rig.world->counters.stopRequested);
}

TEST(CommandKeys, ThePanelIsRedrawnOnUAndOnEveryCallUnderAutoUpdate) {
  struct Case {
    uint8_t key;
    bool autoUpdate;
    bool redrawn;
  };
  const Case cases[] = {
      {'U', false, true}, {common::noKey, true, true}, {'X', true, true}, {common::noKey, false, false}};
  for (const Case& c : cases) {
    Running rig;
    rig.world->settings.autoUpdate = c.autoUpdate;
    rig.world->counters.population = 4321;
    ShowPendingKey(*rig.ui);
    ASSERT_EQ(TextAt(rig.fb(), 630, 470, 1, 14), "*");
    HandleKeys(*rig.world, *rig.ui, c.key);
    EXPECT_EQ(TextAt(rig.fb(), 93, 10, 5, 7) == " 4321", c.redrawn) << c.key << " " << c.autoUpdate;
    EXPECT_EQ(TextAt(rig.fb(), 630, 470, 1, 14), "?") << "the pending-key mark is erased";
  }
}

TEST(CommandKeys, PauseWaitsAndTheKeyThatEndsItIsNotACommand) {
  Running rig;
  // Q is the telling answer: if the key that ends the pause were also run as a command,
  // stopRequested would be set.
  rig.Answer({"Q"});
  HandleKeys(*rig.world, *rig.ui, 'P');
  ASSERT_EQ(rig.backend->seenWhileWaiting.size(), 1u);
  // The copy supplies the font that TextAt needs; its pixels are then replaced by those kept
  // during the wait.
  Framebuffer seen = rig.fb();
  seen.pixels = rig.backend->seenWhileWaiting[0];
  // Seven characters of 8 pixels are 56 wide, so text centred on 320 starts 28 to the left.
  EXPECT_EQ(TextAt(seen, 320 - 28, 101, 7, 14), "Paused!");
  EXPECT_FALSE(rig.world->counters.stopRequested);
}

TEST(CommandKeys, ClearTurnsTheDisplayOffAndAnyKeyBringsItBack) {
  Running rig;
  HandleKeys(*rig.world, *rig.ui, 'C');
  EXPECT_FALSE(rig.ui->screenFlags.screenShown);
  EXPECT_TRUE(AllBlack(rig.fb()));

  // The next key read by the cycle rebuilds the screen before it is handled: a C clears it again.
  PushKeys(rig.ui->screen, "c");
  ServiceKeys(*rig.world, *rig.ui);
  EXPECT_FALSE(rig.ui->screenFlags.screenShown);
  EXPECT_TRUE(AllBlack(rig.fb()));

  PushKeys(rig.ui->screen, "u");
  ServiceKeys(*rig.world, *rig.ui);
  EXPECT_TRUE(rig.ui->screenFlags.screenShown);
  EXPECT_EQ(GetPixel(rig.fb(), 137, 0), 9);
}

TEST(ServiceKeys, WithTheDisplayOffTheSplashPictureMovesEveryCycle) {
  Running rig;
  rig.ui->helixImage = Image{64, 45, std::vector<uint8_t>(64 * 45, 12)};
  HandleKeys(*rig.world, *rig.ui, 'C');
  rig.world->randomState = 99;
  ServiceKeys(*rig.world, *rig.ui);
  ServiceKeys(*rig.world, *rig.ui);
  EXPECT_NE(rig.ui->helix.helixX, 320);
  EXPECT_EQ(GetPixel(rig.fb(), rig.ui->helix.helixX, rig.ui->helix.helixY), 12);
  EXPECT_EQ(rig.world->randomState, 99u);
}

TEST(AutoSave, SavesUnderDayAndHourWhenThePeriodHasPassed) {
  EXPECT_EQ(AutoSaveName(common::ClockReading{1993, 7, 7, 3, 14, 59, 0, 0}), "Auto0714");
  // Here day and month differ, which proves that the first two digits are the day; the minute is
  // not part of the name.
  EXPECT_EQ(AutoSaveName(common::ClockReading{1993, 12, 15, 3, 9, 0, 0, 0}), "Auto1509");

  struct Case {
    const char* what;
    bool autoSave;
    uint8_t period;
    int16_t lastSaveMinute;
    int hour, minute;
    bool saves;
  };
  // Times are minutes since midnight: 10:10 is 610, 10 after 600, so a save is due, while 23:58 is
  // only 3 after 23:55. At 0:05 the plain difference is 5 - 1435 = -1430, and a save must still
  // follow.
  const Case cases[] = {
      {"period 0 saves every cycle", true, 0, 600, 10, 0, true},
      {"exactly the period", true, 10, 600, 10, 10, true},
      {"not yet", true, 10, 23 * 60 + 55, 23, 58, false},
      {"after midnight the difference jumps", true, 10, 23 * 60 + 55, 0, 5, true},
      {"switched off", false, 0, 0, 12, 0, false},
  };
  for (const Case& c : cases) {
    // The first two cases both save as Auto0410, so a shared directory would let files from one
    // satisfy the other.
    InScratchDirectory dir;
    Running rig;
    rig.ui->screen.clock.fixed = common::ClockReading{1993, 7, 4, 0, c.hour, c.minute, 0, 0};
    rig.world->settings.autoSave = c.autoSave;
    rig.world->settings.autoSavePeriod = c.period;
    rig.world->counters.lastSaveMinute = c.lastSaveMinute;
    // The count is the first line of the .sv3 file, which is checked below.
    rig.world->counters.cycleCount = 31;
    HandleKeys(*rig.world, *rig.ui, common::noKey);
    const std::string base = "Auto04" + common::ZeroPad(c.hour, 2);
    for (const char* extension : {".sv1", ".sv2", ".sv3"}) {
      EXPECT_EQ(std::filesystem::exists(dir / (base + extension)), c.saves) << c.what << " " << extension;
    }
    EXPECT_EQ(rig.world->counters.lastSaveMinute, c.saves ? c.hour * 60 + c.minute : c.lastSaveMinute) << c.what;
    if (c.saves) {
      EXPECT_EQ(testing::ReadFile(dir / (base + ".sv3")).substr(0, 4), "31\r\n") << c.what;
    }
  }
}

TEST(AutoSave, ASaveThatCannotBeWrittenEndsTheProgramNamingTheFile) {
  InScratchDirectory dir;
  std::filesystem::create_directory(dir / "Auto0410.sv1");  // nothing can be renamed onto it
  Running rig;
  rig.ui->screen.clock.fixed = common::ClockReading{1993, 7, 4, 0, 10, 0, 0, 0};
  rig.world->settings.autoSave = true;
  rig.world->settings.autoSavePeriod = 0;
  const common::FatalError error =
      poolsim::testing::FatalErrorOf([&] { HandleKeys(*rig.world, *rig.ui, common::noKey); });
  EXPECT_EQ(std::string(error.what()), "Auto0410.sv1: Is a directory (error 21)");
  EXPECT_EQ(error.exitCode, EISDIR);
}

TEST(KeyboardRoutines, WaitKeyDiscardsTypedAheadKeysAndOneWholeKeystroke) {
  GraphicsRig rig;
  // The explicit length keeps the leading 0, at which a plain literal would end. The z would serve
  // a second wait, which must not happen.
  rig.Answer({std::string("\0H", 2), "z"});
  PushKeys(rig.ui->screen, "abc");
  WaitKey(rig.ui->screen);
  EXPECT_EQ(rig.backend->seenWhileWaiting.size(), 1u);
  EXPECT_FALSE(common::KeyWaiting(rig.ui->screen.keys)) << "the scan code went with its 0";

  // With no key to come, a wait for any key returns at once.
  GraphicsRig quiet;
  WaitKey(quiet.ui->screen);
}

TEST(CommandKeys, AnExtendedKeysScanCodeIsNoCommand) {
  // 81, 77 and 80 are the scan codes of PgDn, Right and Down, and the codes of Q, M and P.
  Running rig;
  rig.Answer({});
  // Seven bytes: three pairs of 0 and scan code, then a plain a that must still work as a command.
  PushKeys(rig.ui->screen, std::string("\0Q\0M\0Pa", 7));
  ServiceKeys(*rig.world, *rig.ui);
  EXPECT_FALSE(rig.world->counters.stopRequested);
  EXPECT_TRUE(rig.backend->seenWhileWaiting.empty()) << "neither the pause box nor the menu waited for a key";
  EXPECT_TRUE(rig.world->settings.autoUpdate) << "the key after them is handled";
  EXPECT_FALSE(rig.Queued());
}

TEST(KeyboardRoutines, ReadChoiceTakesTheFirstAllowedKeyUpperCasedAndEchoesIt) {
  GraphicsRig rig;
  // Q and N after a 0 are scan codes and must be skipped although both letters are allowed; n is
  // the first real match, and y stays queued for the second call.
  PushKeys(rig.ui->screen, std::string("x1\0Q\0Nny", 8));
  EXPECT_EQ(ReadChoice(rig.ui->screen, "QYN"), 'N');
  EXPECT_EQ(RowText(rig.ui->screen.text, 1).substr(0, 2), "N ");
  EXPECT_EQ(rig.ui->screen.text.cursorRow, 2);
  EXPECT_EQ(ReadChoice(rig.ui->screen, "YN"), 'Y');
}

TEST(UiHooks, TheCycleShowsThePendingKeyAndAnnouncesExtinction) {
  Running rig;
  rig.world->counters.highestSlot = 1;
  InstallUiHooks(*rig.world, *rig.ui);
  rig.Answer({"x"});
  engine::Hooks& hooks = rig.world->hooks;

  EXPECT_FALSE(hooks.keyWaiting(hooks.screenContext));
  PushKeys(rig.ui->screen, "?");
  EXPECT_TRUE(hooks.keyWaiting(hooks.screenContext));
  hooks.showPendingKey(hooks.screenContext, *rig.world);
  EXPECT_EQ(TextAt(rig.fb(), 630, 470, 1, 14), "*");

  // No cell lives: the second cycle finds the first one empty and ends the run with the notice,
  // on a screen that the off display turns back on for it.
  DisplayOff(*rig.ui);
  common::FlushKeyboard(rig.ui->screen.keys);
  engine::RunCycles(*rig.world);
  EXPECT_EQ(rig.world->counters.cycleCount, 2);
  EXPECT_TRUE(rig.ui->screenFlags.screenShown);
  ASSERT_EQ(rig.backend->seenWhileWaiting.size(), 1u);
  Framebuffer seen = rig.fb();
  seen.pixels = rig.backend->seenWhileWaiting[0];
  EXPECT_EQ(TextAt(seen, 320 - 52, 101, 13, 14), "Pool Extinct!");
  EXPECT_EQ(TextAt(seen, 5, 10, 11, 3), "Population:");
}

}  // namespace
}  // namespace poolsim::ui
