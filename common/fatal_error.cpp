#include "common/fatal_error.h"

#include <cstdio>

namespace poolsim::common {

int ReportFatalError(const FatalError& error) {
  std::fprintf(stderr, "%s\n", error.what());
  std::fflush(stderr);
  return error.exitCode;
}

}  // namespace poolsim::common
