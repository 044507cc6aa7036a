// Line input on the text screen, as the prompts use it.
#pragma once

#include <string>

#include "ui/screen.h"

namespace poolsim::ui {

// Reads keys until Enter, echoing them at the text cursor, and ends with a line end. Backspace
// takes back the last character, on screen too; other control codes and extended keys are
// ignored. The whole line is typed and shown, but only its first maxLength characters are kept
// (at most 255, the longest text). Needs its Enter: see ReadKey.
std::string ReadLine(Screen& screen, int maxLength);

}  // namespace poolsim::ui
