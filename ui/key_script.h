// The key script of the headless display: a text file of steps that stand in for an operator.
//
//   at N           the steps below wait until cycleCount >= N
//   key K          one key: a character, or Enter, Esc, Backspace, Tab, Space, Up, Down, Left,
//                  Right, PgUp, PgDn, Home, End (an extended key is 0 and then its scan code)
//   type TEXT      the characters of TEXT, one key each; TEXT is the rest of the line as it stands
//   shot FILE.png  write the screen that is shown as PNG
//   text FILE.txt  write the text screen as 25 lines of 80 characters
//
// Blank lines are skipped and "#" starts a remark: a whole line, or after the argument of any
// step but type. Step words and key names are read in any case; a key character as written.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace poolsim::ui {

enum class KeyStep : uint8_t { at, keys, shot, text };

struct KeyScriptStep {
  KeyStep kind = KeyStep::keys;
  int line = 0;                // where it stands in the file, from 1
  int32_t cycle = 0;           // at: the cycle count to wait for
  std::vector<uint8_t> codes;  // key, type: the codes delivered
  std::string fileName;        // shot, text
};

struct KeyScript {
  std::string fileName;
  std::vector<KeyScriptStep> steps;
};

struct KeyScriptResult {
  KeyScript script;
  std::string error;  // empty when read; else names the file, the line and the problem
};

[[nodiscard]] KeyScriptResult ParseKeyScript(const std::string& contents, const std::string& fileName);
[[nodiscard]] KeyScriptResult LoadKeyScript(const std::string& fileName);

}  // namespace poolsim::ui
