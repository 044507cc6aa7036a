#include "ui/backends/web/web_messages.h"

#include <array>
#include <optional>
#include <utility>

#include "common/keyboard_queue.h"
#include "ui/code_page_437.h"

namespace poolsim::ui {
namespace {

struct NamedKey {
  std::string_view name;
  uint8_t code;      // 0 for an extended key
  uint8_t scanCode;  // of an extended key
};

constexpr std::array<NamedKey, 12> namedKeys{{
    {"Enter", 13, 0},
    {"Esc", 27, 0},
    {"Backspace", 8, 0},
    {"Tab", 9, 0},
    {"Up", 0, common::scanUp},
    {"Down", 0, common::scanDown},
    {"Left", 0, common::scanLeft},
    {"Right", 0, common::scanRight},
    {"PgUp", 0, common::scanPgUp},
    {"PgDn", 0, common::scanPgDn},
    {"Home", 0, common::scanHome},
    {"End", 0, common::scanEnd},
}};

// One code point from the front of `text`, which moves past it; nullopt for bytes that are no
// well-formed UTF-8 (overlong forms and surrogates included).
std::optional<char32_t> NextCodePoint(std::string_view& text) {
  const auto lead = static_cast<unsigned char>(text[0]);
  int following = 0;
  char32_t value = 0;
  char32_t least = 0;
  if (lead < 0x80) {
    text.remove_prefix(1);
    return lead;
  }
  if ((lead & 0xE0) == 0xC0) {
    following = 1;
    value = lead & 0x1F;
    least = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    following = 2;
    value = lead & 0x0F;
    least = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    following = 3;
    value = lead & 0x07;
    least = 0x10000;
  } else {
    return std::nullopt;
  }
  if (text.size() < static_cast<size_t>(following) + 1) return std::nullopt;
  for (int i = 1; i <= following; ++i) {
    const auto byte = static_cast<unsigned char>(text[static_cast<size_t>(i)]);
    if ((byte & 0xC0) != 0x80) return std::nullopt;
    value = (value << 6) | (byte & 0x3F);
  }
  if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return std::nullopt;
  text.remove_prefix(static_cast<size_t>(following) + 1);
  return value;
}

ViewerMessage Malformed() { return {}; }

}  // namespace

ViewerMessage ParseViewerMessage(std::string_view message) {
  if (message.size() > viewerMessageLimit) return Malformed();
  ViewerMessage parsed;
  if (message == "quit") {
    parsed.kind = ViewerMessageKind::quit;
    return parsed;
  }
  constexpr std::string_view textWord = "text ";
  constexpr std::string_view keyWord = "key ";
  if (message.substr(0, textWord.size()) == textWord) {
    std::string_view characters = message.substr(textWord.size());
    if (characters.empty()) return Malformed();
    while (!characters.empty()) {
      const std::optional<char32_t> character = NextCodePoint(characters);
      if (!character) return Malformed();
      if (const std::optional<uint8_t> code = UnicodeToCp437(*character)) parsed.codes.push_back(*code);
    }
    parsed.kind = ViewerMessageKind::keys;
    return parsed;
  }
  if (message.substr(0, keyWord.size()) == keyWord) {
    const std::string_view name = message.substr(keyWord.size());
    for (const NamedKey& key : namedKeys) {
      if (key.name != name) continue;
      parsed.codes.push_back(key.code);
      if (key.code == 0) parsed.codes.push_back(key.scanCode);
      parsed.kind = ViewerMessageKind::keys;
      return parsed;
    }
  }
  return Malformed();
}

}  // namespace poolsim::ui
