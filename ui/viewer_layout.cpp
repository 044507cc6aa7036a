/*
 * Prepares the text screen for the viewers and formats their listing lines; the window and colours
 * selected last stay in force afterwards.
 */
#include "ui/viewer_layout.h"

#include "common/text.h"
#include "genomes/mnemonics.h"

namespace poolsim::ui {

void SelectWindow(TextScreen& text, const ColoredWindow& window) {
  SetWindow(text, window.window.x1, window.window.y1, window.window.x2, window.window.y2);
  SetTextColor(text, window.textColor);
  SetBackgroundColor(text, window.backgroundColor);
}

void SelectAndClear(TextScreen& text, const ColoredWindow& window) {
  // Selection comes first because the clear acts on the current window and background.
  SelectWindow(text, window);
  ClearWindow(text);
}

void DrawViewerFrames(TextScreen& text) {
  // Covers both frames, so clearing it later would wipe them.
  SelectAndClear(text, wholeScreenWindow);
  SelectAndClear(text, rightFrameWindow);
  SelectAndClear(text, leftFrameWindow);
}

void LeaveTextScreen(Screen& screen) {
  SelectAndClear(screen.text, wholeScreenWindow);
  FlushKeyboard(screen);
}

std::string WordListingLine(int32_t index, uint16_t word) {
  // A word has at most five digits (65535), so width 6 adds a blank.
  return common::ZeroPad(index, 5) + ": " + common::PadLeft(common::ZeroPad(word, 5), 6) + "   " +
         common::PadRight(genomes::MnemonicOfWord(word), 11);
}

}  // namespace poolsim::ui
