// An input/output error that an operation does not handle itself ends the program.
#pragma once

#include <string>

namespace poolsim::common {

// The exit code for an error number: the number itself, 1 when it is outside 1..255 (0 would
// report success, and the shell sees only the low eight bits).
int IoErrorExitCode(int errorNumber);

// "No space left on device (error 28)": the system's description of errorNumber and the number.
std::string IoErrorText(int errorNumber);

// Throws the FatalError (common/fatal_error.h) whose line names the file, the system's
// description of errorNumber and the number, and whose exit code is IoErrorExitCode(errorNumber).
[[noreturn]] void RaiseIoError(const std::string& fileName, int errorNumber);

}  // namespace poolsim::common
