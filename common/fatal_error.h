// The one way a failure ends the program.
//
// Code that meets an error it cannot handle (an input/output error, a prompt that can never be
// answered) throws a FatalError where it finds it, and only the program's main catches it. The
// unwinding on the way there closes the display as a normal end does, so the terminal is given
// back and the window's display thread has stopped before the message is written: nothing ends
// the process with a terminal left raw or a thread in the middle of a frame. Nothing is saved on
// this way out.
#pragma once

#include <stdexcept>
#include <string>

namespace poolsim::common {

struct FatalError : std::runtime_error {
  // line: the whole message, without its line end.
  FatalError(const std::string& line, int code) : std::runtime_error(line), exitCode(code) {}
  int exitCode;  // what the process ends with, 1..255
};

// Writes the message line on standard error; the result is the exit code to return from main.
int ReportFatalError(const FatalError& error);

}  // namespace poolsim::common
