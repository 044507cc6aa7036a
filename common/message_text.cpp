/*
 * Escapes and shortens text byte by byte so that it can be quoted in a message.
 */
#include "common/message_text.h"

namespace poolsim::common {
namespace {

constexpr size_t shownCharacters = 40;

}  // namespace

std::string QuotedForMessage(const std::string& text) {
  constexpr char digits[] = "0123456789ABCDEF";
  std::string quoted = "\"";
  for (size_t i = 0; i < text.size() && i < shownCharacters; ++i) {
    // Unsigned, so bytes from 0x80 up pass unescaped and the shift below indexes digits with
    // 0..15.
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte >= 0x20 && byte != 0x7F) {
      quoted += text[i];
      continue;
    }
    quoted += "\\x";
    quoted += digits[byte >> 4];
    quoted += digits[byte & 15];
  }
  if (text.size() > shownCharacters) quoted += "...";
  return quoted + "\"";
}

}  // namespace poolsim::common
