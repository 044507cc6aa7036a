// Text and number formatting shared by all three programs. A text is a std::string of 8-bit
// characters; no function changes its argument.
#pragma once

#include <cstdint>
#include <string>

namespace poolsim::common {

std::string IntToText(int32_t value);
// 0 for anything that is not a number; "$" introduces hexadecimal digits.
int32_t TextToInt(const std::string& text);
std::string PadLeft(const std::string& text, int16_t width);
std::string PadRight(const std::string& text, int16_t width);
std::string UpperText(const std::string& text);
std::string TwoDigits(const std::string& text);
std::string TrimLeft(const std::string& text);
std::string TrimRight(const std::string& text);
std::string TrimText(const std::string& text);
std::string LeftPart(const std::string& text, int16_t n);
std::string RightPart(const std::string& text, int16_t n);
std::string ZeroPad(int32_t value, int32_t width);
std::string Blanks(uint8_t n);

}  // namespace poolsim::common
