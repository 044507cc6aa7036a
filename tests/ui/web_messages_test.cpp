#include "ui/backends/web/web_messages.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace poolsim::ui {
namespace {

TEST(WebMessages, KeysAndQuitAsTheWindowGivesThem) {
  struct Case {
    std::string message;
    ViewerMessageKind kind;
    std::vector<uint8_t> codes;
  };
  const std::vector<Case> cases = {
      {"text P", ViewerMessageKind::keys, {'P'}},
      {"text 1234", ViewerMessageKind::keys, {'1', '2', '3', '4'}},
      {"text  ", ViewerMessageKind::keys, {' '}},
      {"text \xc3\xa9", ViewerMessageKind::keys, {130}},             // é is 130 in code page 437
      {"text \xe2\x96\x88", ViewerMessageKind::keys, {219}},         // the full block
      {"text a\xe2\x98\xba" "b", ViewerMessageKind::keys, {'a', 'b'}},  // ☺ stands for code 1: never typed
      {"key Enter", ViewerMessageKind::keys, {13}},
      {"key Esc", ViewerMessageKind::keys, {27}},
      {"key Backspace", ViewerMessageKind::keys, {8}},
      {"key Tab", ViewerMessageKind::keys, {9}},
      {"key Up", ViewerMessageKind::keys, {0, 72}},
      {"key PgDn", ViewerMessageKind::keys, {0, 81}},
      {"key End", ViewerMessageKind::keys, {0, 79}},
      {"quit", ViewerMessageKind::quit, {}},
      {"", ViewerMessageKind::malformed, {}},
      {"text ", ViewerMessageKind::malformed, {}},
      {"text", ViewerMessageKind::malformed, {}},
      {"key up", ViewerMessageKind::malformed, {}},
      {"key F1", ViewerMessageKind::malformed, {}},
      {"key Enter ", ViewerMessageKind::malformed, {}},
      {"quit ", ViewerMessageKind::malformed, {}},
      {"QUIT", ViewerMessageKind::malformed, {}},
      {"text \xff", ViewerMessageKind::malformed, {}},
      {"text \xc0\xaf", ViewerMessageKind::malformed, {}},      // an overlong "/"
      {"text \xed\xa0\x80", ViewerMessageKind::malformed, {}},  // a surrogate
      {"text \xe2\x96", ViewerMessageKind::malformed, {}},      // cut short
      {std::string("text a\0b", 8), ViewerMessageKind::keys, {'a', 'b'}},
  };
  for (const Case& c : cases) {
    const ViewerMessage parsed = ParseViewerMessage(c.message);
    EXPECT_EQ(parsed.kind, c.kind) << c.message;
    EXPECT_EQ(parsed.codes, c.codes) << c.message;
  }
}

TEST(WebMessages, AMessageOverTheLimitIsMalformed) {
  EXPECT_EQ(ParseViewerMessage("text " + std::string(viewerMessageLimit - 5, 'a')).codes.size(), viewerMessageLimit - 5);
  EXPECT_EQ(ParseViewerMessage("text " + std::string(viewerMessageLimit - 4, 'a')).kind, ViewerMessageKind::malformed);
}

}  // namespace
}  // namespace poolsim::ui
