// What a page sends over its connection, one WebSocket text message each:
//
//   text CHARACTERS   characters typed, UTF-8; each becomes its code page 437 code, as the
//                     window's typed text does (characters the PC set lacks are dropped)
//   key NAME          a key that types no text: Enter, Esc, Backspace, Tab, Up, Down, Left, Right,
//                     PgUp, PgDn, Home, End (the cursor keys as 0 and their scan code)
//   quit              the page's quit button: the run ends as the window's close button ends it
//
// Anything else is malformed, and the connection that sent it is closed.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace poolsim::ui {

// The longest message a page sends: a paste of text into the page, at most.
constexpr size_t viewerMessageLimit = 4096;

enum class ViewerMessageKind { keys, quit, malformed };

struct ViewerMessage {
  ViewerMessageKind kind = ViewerMessageKind::malformed;
  std::vector<uint8_t> codes;  // keys: the codes for the keyboard queue, in order
};

ViewerMessage ParseViewerMessage(std::string_view message);

}  // namespace poolsim::ui
