#include "ui/key_script.h"

#include <gtest/gtest.h>

#include "ui_test_support.h"

namespace poolsim::ui {
namespace {

TEST(KeyScript, ReadsEveryStepWithItsLine) {
  // Mixes line ends with and without a carriage return, indentation, and step names in either
  // case, which must make no difference.
  const KeyScriptResult result = ParseKeyScript(
      "# a remark\r\n"
      "at 5\r\n"
      "\n"
      "  key Q\n"
      "KEY enter   # Enter, in any case\n"
      "key Up\n"
      "type hello # world\n"
      "shot out.png\n"
      "text out.txt\n"
      "key #\n",
      "keys.txt");
  ASSERT_EQ(result.error, "");
  const std::vector<KeyScriptStep>& steps = result.script.steps;
  ASSERT_EQ(steps.size(), 8u);
  EXPECT_EQ(steps[0].kind, KeyStep::at);
  EXPECT_EQ(steps[0].cycle, 5);
  EXPECT_EQ(steps[0].line, 2);
  EXPECT_EQ(steps[1].codes, std::vector<uint8_t>{'Q'});
  EXPECT_EQ(steps[1].line, 4);
  EXPECT_EQ(steps[2].codes, std::vector<uint8_t>{13});
  EXPECT_EQ(steps[3].codes, (std::vector<uint8_t>{0, 72}));
  const std::string typed = "hello # world";  // type takes the rest of the line as it stands
  EXPECT_EQ(steps[4].codes, std::vector<uint8_t>(typed.begin(), typed.end()));
  EXPECT_EQ(steps[5].kind, KeyStep::shot);
  EXPECT_EQ(steps[5].fileName, "out.png");
  EXPECT_EQ(steps[6].kind, KeyStep::text);
  EXPECT_EQ(steps[6].fileName, "out.txt");
  // Directly after key, the sign is the key itself; after a complete key, as in the enter line, it
  // starts a remark.
  EXPECT_EQ(steps[7].codes, std::vector<uint8_t>{'#'});
  EXPECT_EQ(result.script.fileName, "keys.txt");
}

TEST(KeyScript, NamedKeysGiveTheirCodes) {
  const std::pair<const char*, std::vector<uint8_t>> cases[] = {
      {"Enter", {13}},   {"Esc", {27}},     {"Backspace", {8}}, {"Tab", {9}},       {"Space", {32}},
      {"Up", {0, 72}},   {"Down", {0, 80}}, {"Left", {0, 75}},  {"Right", {0, 77}}, {"PgUp", {0, 73}},
      {"PgDn", {0, 81}}, {"Home", {0, 71}}, {"End", {0, 79}},   {"q", {'q'}},       {"1", {'1'}},
  };
  for (const auto& [name, codes] : cases) {
    const KeyScriptResult result = ParseKeyScript(std::string("key ") + name + "\n", "k");
    ASSERT_EQ(result.error, "") << name;
    EXPECT_EQ(result.script.steps.at(0).codes, codes) << name;
  }
}

TEST(KeyScript, AMalformedLineNamesTheFileAndTheLine) {
  // The second string is a part of the message, not the whole. 3000000000 is refused because it
  // exceeds 2147483647, the largest signed 32-bit number. A carriage return is dropped at the end
  // of a line only; elsewhere it belongs to the word and is shown as \x0D.
  const std::pair<const char*, const char*> cases[] = {
      {"kye Q", "unknown step \"kye\""},
      {"key Foo", "unknown key \"Foo\""},
      {"key", "key needs a key"},
      {"key Q R", "unexpected \"R\""},
      {"at", "at needs a cycle count"},
      {"at x5", "not \"x5\""},
      {"at -1", "not \"-1\""},
      {"at 3000000000", "too large"},
      {"type", "type needs a text"},
      {"shot", "shot needs a file name"},
      {"text", "text needs a file name"},
      // Found by fuzzing: a lone CR inside a line came back in the message, which then printed as
      // two overlapping lines; an escape sequence would have reached the terminal as one.
      {"at 5\rk", "not \"5\\x0Dk\""},
      {"key \x1B[2J", "unknown key \"\\x1B[2J\""},
      {"key Q \x7F", "unexpected \"\\x7F\""},
      {"\rkey Q R", "unknown step \"\\x0Dkey\""},
      {"at 99999999999\r1", "count \"99999999999\\x0D1\" is too large"},
  };
  for (const auto& [line, problem] : cases) {
    SCOPED_TRACE(line);
    // The bad line stands third, between good ones, so the line number is tested and the key A
    // already read must not survive in the result.
    const KeyScriptResult result = ParseKeyScript(std::string("key A\n# fine so far\n") + line + "\nkey B\n", "k.txt");
    EXPECT_NE(result.error.find("key script k.txt line 3: "), std::string::npos) << result.error;
    EXPECT_NE(result.error.find(problem), std::string::npos) << result.error;
    for (const char c : result.error) EXPECT_TRUE(c >= 0x20 && c != 0x7F) << "a control character in the message";
    EXPECT_TRUE(result.script.steps.empty());
  }
}

TEST(KeyScript, LoadsAFileOrSaysWhyNot) {
  testing::ScratchDirectory dir;
  testing::WriteFile(dir / "keys.txt", "key A\nat 2\n");
  const KeyScriptResult loaded = LoadKeyScript(dir / "keys.txt");
  EXPECT_EQ(loaded.error, "");
  EXPECT_EQ(loaded.script.steps.size(), 2u);

  // The message must give both the path and the system's reason, so the user can tell which file
  // failed and why.
  const KeyScriptResult missing = LoadKeyScript(dir / "none.txt");
  EXPECT_NE(missing.error.find(dir / "none.txt"), std::string::npos);
  EXPECT_NE(missing.error.find("No such file"), std::string::npos) << missing.error;
}

}  // namespace
}  // namespace poolsim::ui
