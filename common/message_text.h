// Text taken from a file, shown inside a one-line message.
#pragma once

#include <string>

namespace poolsim::common {

// The text in double quotes, with every control character (codes 0..31 and 127) written as \xHH
// and anything past the first 40 characters replaced by "...": the message stays one line of
// reasonable length, and nothing read from a file reaches a terminal as a control sequence.
std::string QuotedForMessage(const std::string& text);

}  // namespace poolsim::common
