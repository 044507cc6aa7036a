// The windows the text-mode viewers share, and the one-word listing line of the pool and genotype
// viewers. A viewer is a red-framed listing on the left beside a green-framed pane on the right,
// with a key help below the pane.
#pragma once

#include <cstdint>
#include <string>

#include "ui/screen.h"
#include "ui/text_screen.h"

namespace poolsim::ui {

struct ColoredWindow {
  TextWindow window;
  uint8_t textColor = 7;
  uint8_t backgroundColor = 0;
};

constexpr ColoredWindow wholeScreenWindow{{1, 1, 80, 25}, 7, 0};  // at entry and exit
constexpr ColoredWindow rightFrameWindow{{41, 1, 80, 20}, 3, 2};
constexpr ColoredWindow leftFrameWindow{{1, 1, 40, 25}, 11, 4};
constexpr ColoredWindow rightPaneWindow{{42, 2, 79, 19}, 14, 1};  // record or genotype header
constexpr ColoredWindow keyPaneWindow{{41, 21, 80, 25}, 15, 0};
constexpr ColoredWindow listingWindow{{3, 2, 38, 24}, 11, 1};

// The window and its colours, the cursor at its top-left; nothing is cleared.
void SelectWindow(TextScreen& text, const ColoredWindow& window);
void SelectAndClear(TextScreen& text, const ColoredWindow& window);

// Whole screen, right frame, left frame, each cleared in its colours in that order: the two
// frames show as coloured borders once the panes inside them are cleared.
void DrawViewerFrames(TextScreen& text);

// The whole screen cleared in light grey on black, and the keys typed ahead discarded so that they
// do not reach the command keys of the running simulation.
void LeaveTextScreen(Screen& screen);

// "00003:  00000   NOP        ": index, the word unsigned and its mnemonic; 27 characters while
// the mnemonic has at most 11, so each page overwrites the last in place.
std::string WordListingLine(int32_t index, uint16_t word);

}  // namespace poolsim::ui
