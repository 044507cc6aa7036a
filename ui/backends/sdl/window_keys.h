// SDL's keyboard events as the PC key codes the program reads: a character code, or 0 and then
// the scan code for an extended key.
//
// Printable characters come from SDL's text input, not from the key that was pressed, so shift,
// caps lock and the keyboard layout all give what the operator sees on the key cap; the key-press
// events supply only what never arrives as text (Enter, Esc, Backspace, Tab and the cursor keys).
#pragma once

#include <SDL.h>

#include <cstdint>
#include <vector>

namespace poolsim::ui {

// Appends the codes of a key press that types no text; nothing for a key that types text (its
// characters follow as text input) or has no PC code.
void AppendKeyDownCodes(const SDL_Keysym& key, std::vector<uint8_t>& codes);

// Appends one code for each character of a UTF-8 text-input event that code page 437 has;
// characters it lacks, and malformed bytes, are dropped.
void AppendTextCodes(const char* utf8, std::vector<uint8_t>& codes);

}  // namespace poolsim::ui
