#include "ui/line_input.h"

#include <gtest/gtest.h>

#include "fatal_error_of.h"
#include "ui/backends/headless.h"
#include "ui/screen.h"
#include "ui_test_support.h"

namespace poolsim::ui {
namespace {

using testing::MakeScreen;
using testing::PushKeys;

// Columns count from 1 and both ends are included: 3 to 7 becomes substr(2, 5).
std::string Span(const TextScreen& screen, int row, int x1, int x2) {
  return RowText(screen, row).substr(static_cast<size_t>(x1 - 1), static_cast<size_t>(x2 - x1 + 1));
}

TEST(LineInput, EchoesTheWholeLineAndKeepsAtMostNCharacters) {
  struct Case {
    std::string keys;
    int maxLength;
    std::string result;
    std::string echo;  // the prompt's row after the input
  };
  const Case cases[] = {
      {"45\r", 20, "45", "> 45      "},
      {"verylongname\r", 8, "verylong", "> verylongname"},
      {"ab\b\bxy\r", 20, "xy", "> xy      "},
      {"\b\bq\r", 20, "q", "> q       "},  // nothing to take back at the start
      {"a\x1b\t"
       "b\r",
       20, "ab", "> ab      "},                                     // Esc and Tab are not characters
      {std::string("a\0H\0P", 5) + "b\r", 20, "ab", "> ab      "},  // extended keys (0, scan) are skipped
      {"\r", 20, "", ">         "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    auto screen = MakeScreen();
    WriteText(screen->text, "> ");
    PushKeys(*screen, c.keys);
    EXPECT_EQ(ReadLine(*screen, c.maxLength), c.result);
    EXPECT_EQ(Span(screen->text, 1, 1, static_cast<int>(c.echo.size())), c.echo);
    EXPECT_EQ(screen->text.cursorRow, 2);  // Enter ends the line
    EXPECT_EQ(screen->text.cursorColumn, 1);
    EXPECT_FALSE(common::KeyWaiting(screen->keys));
  }
}

TEST(LineInput, BackspaceTakesBackAnEchoThatWrappedToTheNextRow) {
  auto screen = MakeScreen();
  SetWindow(screen->text, 3, 2, 7, 24);  // 5 columns
  // Written before ReadLine starts, so it fills two of the five columns but is not part of the
  // result.
  WriteText(screen->text, "ab");
  PushKeys(*screen, "cdefg\b\b\bX\r");  // the third Backspace goes back over the row end
  EXPECT_EQ(ReadLine(*screen, 20), "cdX");
  EXPECT_EQ(Span(screen->text, 2, 3, 7), "abcdX");
  EXPECT_EQ(Span(screen->text, 3, 3, 7), "     ");
}

TEST(LineInput, APromptWithNoKeysLeftEndsTheRun) {
  auto screen = MakeScreen();
  HeadlessBackend backend(ParseKeyScript("type ab\n", "keys.txt").script);
  screen->backend = &backend;
  const common::FatalError error = poolsim::testing::FatalErrorOf([&] { ReadLine(*screen, 20); });
  EXPECT_EQ(std::string(error.what()),
            "poolsim: the key script keys.txt is used up, but the program waits for an answer");
  EXPECT_EQ(error.exitCode, keysUsedUpExitCode);
}

}  // namespace
}  // namespace poolsim::ui
