// The PC character set. Texts on both screens are 8-bit code page 437 characters; fonts and
// terminals speak Unicode, so every glyph lookup and every text written out goes through here.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace poolsim::ui {

// The Unicode code point of a code page 437 character. Codes 1..31 and 127 are the symbols the PC
// shows for them (smileys, arrows, the house), not control characters; code 0 shows as a blank.
char32_t Cp437ToUnicode(uint8_t code);

// The code page 437 character that shows a typed Unicode character: the printable codes 32..126
// and 128..255 only, since a typed character never stands for a control code; nullopt for
// anything the PC character set lacks.
std::optional<uint8_t> UnicodeToCp437(char32_t character);

// The UTF-8 form of one character, and of a whole text.
std::string Cp437ToUtf8(uint8_t code);
std::string Cp437ToUtf8(const std::string& text);

}  // namespace poolsim::ui
