// The web page's messages: any bytes are a message of the page's (keys or quit) or malformed, and
// the keys read from a text are exactly the characters that a page typing them again would send.
#include <string>
#include <string_view>

#include "fuzz_files.h"
#include "ui/backends/web/web_messages.h"
#include "ui/code_page_437.h"

using namespace poolsim;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view message(reinterpret_cast<const char*>(data), size);
  const ui::ViewerMessage parsed = ui::ParseViewerMessage(message);
  switch (parsed.kind) {
    case ui::ViewerMessageKind::malformed:
      if (!parsed.codes.empty()) fuzz::Fail("a malformed message gave keys");
      return 0;
    case ui::ViewerMessageKind::quit:
      if (message != "quit") fuzz::Fail("quit from another message");
      return 0;
    case ui::ViewerMessageKind::keys: break;
  }
  if (size > ui::viewerMessageLimit) fuzz::Fail("keys from a message over the limit");
  if (message.substr(0, 4) == "key ") {
    const bool plain = parsed.codes.size() == 1 && parsed.codes[0] != 0;
    const bool extended = parsed.codes.size() == 2 && parsed.codes[0] == 0;
    if (!plain && !extended) fuzz::Fail("a named key gave no key");
    return 0;
  }
  if (message.substr(0, 5) != "text ") fuzz::Fail("keys from a message that is neither text nor key");
  if (parsed.codes.size() > size - 5) fuzz::Fail("more keys than characters");
  std::string again = "text ";
  for (const uint8_t code : parsed.codes) {
    if (code < 32 || code == 127) fuzz::Fail("a typed character gave a control code");
    again += ui::Cp437ToUtf8(code);
  }
  if (parsed.codes.empty()) return 0;
  const ui::ViewerMessage reread = ui::ParseViewerMessage(again);
  if (reread.kind != ui::ViewerMessageKind::keys || reread.codes != parsed.codes) {
    if (again.size() <= ui::viewerMessageLimit) fuzz::Fail("the keys typed again read differently");
  }
  return 0;
}
