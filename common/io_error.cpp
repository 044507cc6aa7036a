#include "common/io_error.h"

#include <cstring>

#include "common/fatal_error.h"

namespace poolsim::common {

int IoErrorExitCode(int errorNumber) { return (errorNumber >= 1 && errorNumber <= 255) ? errorNumber : 1; }

std::string IoErrorText(int errorNumber) {
  return std::string(std::strerror(errorNumber)) + " (error " + std::to_string(errorNumber) + ")";
}

void RaiseIoError(const std::string& fileName, int errorNumber) {
  throw FatalError(fileName + ": " + IoErrorText(errorNumber), IoErrorExitCode(errorNumber));
}

}  // namespace poolsim::common
