/*
 * Checks how a text is quoted for a message, with control characters made visible and long texts
 * cut.
 */
#include "common/message_text.h"

#include <gtest/gtest.h>

#include <string>

namespace poolsim::common {
namespace {

TEST(QuotedForMessage, ShowsControlCharactersAndCutsLongTexts) {
  struct Case {
    std::string text;
    const char* shown;
  };
  // Codes below 32 and code 127 become \x with two capital hex digits. Forty characters are shown
  // whole; of forty-one, forty remain and the dots follow inside the quotes.
  const Case cases[] = {
      {"", "\"\""},
      {"abc 12", "\"abc 12\""},
      {"a\rb\nc", "\"a\\x0Db\\x0Ac\""},
      {std::string("\0\x1B[2J\x7F", 6), "\"\\x00\\x1B[2J\\x7F\""},
      {"caf\xC3\xA9", "\"caf\xC3\xA9\""},  // bytes above 127 stand as they are
      {std::string(40, 'x'), "\"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx\""},
      {std::string(41, 'x'), "\"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx...\""},
  };
  for (const Case& c : cases) EXPECT_EQ(QuotedForMessage(c.text), c.shown) << c.shown;
}

}  // namespace
}  // namespace poolsim::common
