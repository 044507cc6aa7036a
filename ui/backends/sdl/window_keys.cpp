#include "ui/backends/sdl/window_keys.h"

#include <optional>

#include "common/keyboard_queue.h"
#include "ui/code_page_437.h"

namespace poolsim::ui {
namespace {

constexpr uint8_t codeBackspace = 8;
constexpr uint8_t codeTab = 9;
constexpr uint8_t codeEnter = 13;
constexpr uint8_t codeEsc = 27;

// The scan code of a cursor-block key; the keypad gives the same keys while num lock is off
// (with it on, the keypad types digits, which arrive as text).
std::optional<uint8_t> ExtendedScanCode(SDL_Keycode sym, bool numLock) {
  switch (sym) {
    case SDLK_UP: return common::scanUp;
    case SDLK_DOWN: return common::scanDown;
    case SDLK_LEFT: return common::scanLeft;
    case SDLK_RIGHT: return common::scanRight;
    case SDLK_PAGEUP: return common::scanPgUp;
    case SDLK_PAGEDOWN: return common::scanPgDn;
    case SDLK_HOME: return common::scanHome;
    case SDLK_END: return common::scanEnd;
    default: break;
  }
  if (numLock) return std::nullopt;
  switch (sym) {
    case SDLK_KP_8: return common::scanUp;
    case SDLK_KP_2: return common::scanDown;
    case SDLK_KP_4: return common::scanLeft;
    case SDLK_KP_6: return common::scanRight;
    case SDLK_KP_9: return common::scanPgUp;
    case SDLK_KP_3: return common::scanPgDn;
    case SDLK_KP_7: return common::scanHome;
    case SDLK_KP_1: return common::scanEnd;
    default: return std::nullopt;
  }
}

// One code point from the front of a UTF-8 text, or nullopt for a malformed sequence; `text`
// moves past what was read either way.
std::optional<char32_t> NextCodePoint(const unsigned char*& text) {
  const unsigned char lead = *text++;
  if (lead < 0x80) return lead;
  int following = 0;
  char32_t value = 0;
  if ((lead & 0xE0) == 0xC0) {
    following = 1;
    value = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    following = 2;
    value = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    following = 3;
    value = lead & 0x07;
  } else {
    return std::nullopt;
  }
  for (int i = 0; i < following; ++i) {
    if ((*text & 0xC0) != 0x80) return std::nullopt;  // stops at the terminating 0 too
    value = (value << 6) | (*text++ & 0x3F);
  }
  return value;
}

}  // namespace

void AppendKeyDownCodes(const SDL_Keysym& key, std::vector<uint8_t>& codes) {
  // With Alt or Ctrl held a key is a shortcut of the desktop's, not typing.
  if ((key.mod & (KMOD_CTRL | KMOD_ALT | KMOD_GUI)) != 0) return;
  switch (key.sym) {
    case SDLK_RETURN:
    case SDLK_KP_ENTER: codes.push_back(codeEnter); return;
    case SDLK_ESCAPE: codes.push_back(codeEsc); return;
    case SDLK_BACKSPACE: codes.push_back(codeBackspace); return;
    case SDLK_TAB: codes.push_back(codeTab); return;
    default: break;
  }
  if (const std::optional<uint8_t> scan = ExtendedScanCode(key.sym, (key.mod & KMOD_NUM) != 0)) {
    codes.push_back(0);
    codes.push_back(*scan);
  }
}

void AppendTextCodes(const char* utf8, std::vector<uint8_t>& codes) {
  const auto* text = reinterpret_cast<const unsigned char*>(utf8);
  while (*text != 0) {
    const std::optional<char32_t> character = NextCodePoint(text);
    if (!character) continue;
    if (const std::optional<uint8_t> code = UnicodeToCp437(*character)) codes.push_back(*code);
  }
}

}  // namespace poolsim::ui
