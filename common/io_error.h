// The exit for an input/output error that an operation does not handle itself.
#pragma once

#include <string>

namespace poolsim::common {

// One line on standard error naming the file, the system's description of errorNumber and the
// number; the number is the exit code.
[[noreturn]] void IoErrorExit(const std::string& fileName, int errorNumber);

}  // namespace poolsim::common
