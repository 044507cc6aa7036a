// The operator's single keys on the graphics screen, and the two keyboard routines every screen
// uses. The cycle hands HandleKeys one key a cycle (255 when none was pressed); HandleKeys then
// takes every key typed ahead in the same call, so the run goes on only once the keyboard is empty.
//
//   A  auto-update on/off      B  banker on/off        M  settings menu     P  pause
//   C  display off             V  cell viewer          U  redraw the panel  S  save
//   L  load                    Q  quit
//
// Beside them, on keys they leave unused: + - = double, halve or remove the limit of cycles a
// second (run_pace.h), which changes nothing the run computes.
//
// Before the keys, once per call, comes the automatic save: when autoSave is on and at least
// autoSavePeriod minutes of the day lie between now and the last save, the run is saved under
// "Auto" + day of the month + hour (Auto1514 on the 15th between 14:00 and 14:59; saves within
// one hour share the name and replace each other).
#pragma once

#include <cstdint>
#include <string>

#include "common/clock.h"
#include "engine/world.h"
#include "ui/screen.h"
#include "ui/ui_state.h"

namespace poolsim::ui {

// Keys are compared upper-cased; only a to z change.
inline uint8_t UpperCaseKey(uint8_t key) {
  return key >= 'a' && key <= 'z' ? static_cast<uint8_t>(key - 'a' + 'A') : key;
}

// An extended key arrives as 0 and then its scan code, and the scan codes are letter codes (81 is
// Q, 77 M, 80 P, 71 G). Read as a key of its own, a scan code would let PgDn quit the run or Right
// open the menu, so these routines take the two codes together, and the key reads as 0.

// The next key that waits (call only when one does), upper-cased; 0 for an extended key.
uint8_t TakeCommandKey(Screen& screen);

// Discards the keys typed ahead, then waits for one keystroke and discards it. Returns at once
// when no key can ever come.
void WaitKey(Screen& screen);
// Reads keys, upper-casing each, until one is among allowed (never empty; extended keys never
// are); writes it and a line end on the text screen and returns it.
uint8_t ReadChoice(Screen& screen, const std::string& allowed);

// The yellow "*" at the right end of the command bar: a key waits to be handled.
void ShowPendingKey(UiState& ui);

std::string AutoSaveName(const common::ClockReading& now);

void HandleKeys(engine::World& world, UiState& ui, uint8_t key);

}  // namespace poolsim::ui
