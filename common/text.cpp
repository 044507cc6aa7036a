// Text helpers for screen lines, file names and stored texts. A text never grows past 255
// characters here, since every record and file field that receives one holds at most that many;
// a longer argument comes back as it was, because none of these functions shortens except the
// three that cut by definition (LeftPart, RightPart, TwoDigits).
#include "common/text.h"

#include <algorithm>

namespace poolsim::common {
namespace {

constexpr size_t maxTextLength = 255;

bool IsTrimmed(char c) { return c == ' ' || c == '\b'; }

int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The length a pad may reach: the width, but never past the longest text.
size_t PadTarget(int32_t width) {
  if (width <= 0) return 0;
  return std::min(static_cast<size_t>(width), maxTextLength);
}

}  // namespace

std::string IntToText(int32_t value) { return std::to_string(value); }

int32_t TextToInt(const std::string& text) {
  size_t at = 0;
  while (at < text.size() && text[at] == ' ') ++at;
  bool negative = false;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
    negative = text[at] == '-';
    ++at;
  }
  if (at >= text.size()) return 0;

  // Unsigned arithmetic throughout: a hexadecimal value is a bit pattern, and negating the most
  // negative one must wrap rather than overflow.
  uint32_t magnitude = 0;
  if (text[at] == '$') {
    ++at;
    const size_t digits = text.size() - at;
    if (digits == 0 || digits > 8) return 0;
    for (; at < text.size(); ++at) {
      const int digit = HexDigitValue(text[at]);
      if (digit < 0) return 0;
      magnitude = (magnitude << 4) | static_cast<uint32_t>(digit);
    }
  } else {
    constexpr uint32_t largest = 2147483647u;
    for (; at < text.size(); ++at) {
      const char c = text[at];
      if (c < '0' || c > '9') return 0;
      const uint32_t digit = static_cast<uint32_t>(c - '0');
      if (magnitude > (largest - digit) / 10) return 0;
      magnitude = magnitude * 10 + digit;
    }
  }
  if (negative) magnitude = 0u - magnitude;
  return static_cast<int32_t>(magnitude);
}

std::string PadLeft(const std::string& text, int16_t width) {
  const size_t target = PadTarget(width);
  if (text.size() >= target) return text;
  return std::string(target - text.size(), ' ') + text;
}

std::string PadRight(const std::string& text, int16_t width) {
  const size_t target = PadTarget(width);
  if (text.size() >= target) return text;
  return text + std::string(target - text.size(), ' ');
}

std::string UpperText(const std::string& text) {
  std::string upper = text;
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return upper;
}

std::string TwoDigits(const std::string& text) {
  if (text.size() > 2) return text.substr(text.size() - 2);
  if (text.size() == 1) return "0" + text;
  return text;
}

std::string TrimLeft(const std::string& text) {
  size_t first = 0;
  while (first < text.size() && IsTrimmed(text[first])) ++first;
  return text.substr(first);
}

std::string TrimRight(const std::string& text) {
  size_t end = text.size();
  while (end > 0 && IsTrimmed(text[end - 1])) --end;
  return text.substr(0, end);
}

std::string TrimText(const std::string& text) { return TrimLeft(TrimRight(text)); }

std::string LeftPart(const std::string& text, int16_t n) {
  if (n <= 0) return {};
  if (text.size() > static_cast<size_t>(n)) return text.substr(0, static_cast<size_t>(n));
  return text;
}

std::string RightPart(const std::string& text, int16_t n) {
  if (n <= 0) return {};
  if (text.size() > static_cast<size_t>(n)) return text.substr(text.size() - static_cast<size_t>(n));
  return text;
}

std::string ZeroPad(int32_t value, int32_t width) {
  const std::string digits = IntToText(value);
  const size_t target = PadTarget(width);
  if (digits.size() >= target) return digits;
  return std::string(target - digits.size(), '0') + digits;
}

std::string Blanks(uint8_t n) { return std::string(n, ' '); }

}  // namespace poolsim::common
