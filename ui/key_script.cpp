/*
 * Turns the text of a key script into a list of steps. LoadKeyScript reads the whole file and
 * passes it to ParseKeyScript, which hands each line that is neither blank nor a comment to
 * ParseStep. A problem travels back as text, empty meaning success, and the first one ends the
 * parse, so a result holds either steps or an error. An empty script is valid and has no steps.
 */
#include "ui/key_script.h"

#include <array>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>

#include "common/keyboard_queue.h"
#include "common/message_text.h"

namespace poolsim::ui {
namespace {

using common::QuotedForMessage;

// code 0 marks an extended key, delivered as 0 and then its scan code.
struct NamedKey {
  // Must be in lower case: the lookup lowers the script's argument before comparing.
  const char* name;
  uint8_t code;
  uint8_t scan;
};

constexpr std::array<NamedKey, 13> namedKeys{{
    {"enter", 13, 0},
    {"esc", 27, 0},
    {"backspace", 8, 0},
    {"tab", 9, 0},
    {"space", 32, 0},
    {"up", 0, common::scanUp},
    {"down", 0, common::scanDown},
    {"left", 0, common::scanLeft},
    {"right", 0, common::scanRight},
    {"pgup", 0, common::scanPgUp},
    {"pgdn", 0, common::scanPgDn},
    {"home", 0, common::scanHome},
    {"end", 0, common::scanEnd},
}};

std::string Lower(std::string text) {
  // Through unsigned char, since tolower is undefined for the negative values a signed char can
  // hold.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Splits off the first blank-delimited word of `rest`; `rest` keeps what follows the word and
// the blanks after it.
std::string TakeWord(std::string& rest) {
  size_t end = 0;
  while (end < rest.size() && !IsBlank(rest[end])) ++end;
  std::string word = rest.substr(0, end);
  while (end < rest.size() && IsBlank(rest[end])) ++end;
  rest.erase(0, end);
  return word;
}

// Reads one line into `step`; the problem when it is not a step.
std::string ParseStep(std::string rest, KeyScriptStep& step) {
  const std::string word = Lower(TakeWord(rest));
  if (word == "type") {
    if (rest.empty()) return "type needs a text";
    step.kind = KeyStep::keys;
    // The rest of the line is typed as it stands, trailing blanks and # included: "type a #b"
    // gives the four codes of a, blank, # and b.
    step.codes.assign(rest.begin(), rest.end());
    return "";
  }
  if (word != "at" && word != "key" && word != "shot" && word != "text") {
    return "unknown step " + QuotedForMessage(word);
  }
  const std::string argument = TakeWord(rest);
  // Only a comment may follow the argument, as in "key a # note"; a # in the argument's own place
  // is the argument, so "key #" presses #.
  if (!rest.empty() && rest[0] != '#') {
    return "unexpected " + QuotedForMessage(rest) + " after the " + word + " step";
  }
  if (word == "at") {
    if (argument.empty()) return "at needs a cycle count";
    int64_t value = 0;
    for (const char c : argument) {
      if (!std::isdigit(static_cast<unsigned char>(c))) {
        return "at needs a cycle count, not " + QuotedForMessage(argument);
      }
      value = value * 10 + (c - '0');
      // Checked after every digit, so value cannot overflow 64 bits however long the number:
      // 2147483647 passes, 2147483648 is refused.
      if (value > INT32_MAX) return "the cycle count " + QuotedForMessage(argument) + " is too large";
    }
    step.kind = KeyStep::at;
    step.cycle = static_cast<int32_t>(value);
    return "";
  }
  if (word == "key") {
    if (argument.empty()) return "key needs a key";
    step.kind = KeyStep::keys;
    // A single character keeps its case: "key Q" gives 81, "key q" 113.
    if (argument.size() == 1) {
      step.codes = {static_cast<uint8_t>(argument[0])};
      return "";
    }
    for (const NamedKey& named : namedKeys) {
      if (Lower(argument) != named.name) continue;
      step.codes = {named.code};
      if (named.code == 0) step.codes.push_back(named.scan);
      return "";
    }
    return "unknown key " + QuotedForMessage(argument);
  }
  if (argument.empty()) return word + " needs a file name";
  step.kind = word == "shot" ? KeyStep::shot : KeyStep::text;
  step.fileName = argument;
  return "";
}

}  // namespace

KeyScriptResult ParseKeyScript(const std::string& contents, const std::string& fileName) {
  KeyScriptResult result;
  result.script.fileName = fileName;
  std::istringstream in(contents);
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    size_t start = 0;
    while (start < line.size() && IsBlank(line[start])) ++start;
    // The length test comes first, so that a line of blanks is never indexed past its end.
    if (start == line.size() || line[start] == '#') continue;
    KeyScriptStep step;
    step.line = number;
    const std::string problem = ParseStep(line.substr(start), step);
    if (!problem.empty()) {
      result.error = "key script " + fileName + " line " + std::to_string(number) + ": " + problem;
      // Steps from the lines before the bad one are dropped, so no half script can run.
      result.script.steps.clear();
      return result;
    }
    result.script.steps.push_back(std::move(step));
  }
  return result;
}

KeyScriptResult LoadKeyScript(const std::string& fileName) {
  // Cleared so that a failed open does not report an older error.
  errno = 0;
  std::ifstream file(fileName, std::ios::binary);
  if (!file) {
    KeyScriptResult result;
    result.error = "key script " + fileName + ": " + (errno != 0 ? std::strerror(errno) : "cannot be opened");
    return result;
  }
  std::ostringstream contents;
  contents << file.rdbuf();
  return ParseKeyScript(contents.str(), fileName);
}

}  // namespace poolsim::ui
