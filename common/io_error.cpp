#include "common/io_error.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace poolsim::common {

void IoErrorExit(const std::string& fileName, int errorNumber) {
  std::fprintf(stderr, "%s: %s (error %d)\n", fileName.c_str(), std::strerror(errorNumber),
               errorNumber);
  // An exit code of 0 would report success, and the shell sees only the low eight bits.
  const int exitCode = (errorNumber >= 1 && errorNumber <= 255) ? errorNumber : 1;
  std::exit(exitCode);
}

}  // namespace poolsim::common
