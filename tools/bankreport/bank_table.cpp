#include "tools/bankreport/bank_table.h"

#include <cstring>

namespace poolsim::bankreport {

ReportFailure SystemFailure(const std::string& fileName, int errorNumber) {
  ReportFailure failure;
  failure.message = fileName + ": " + std::strerror(errorNumber) + " (error " + std::to_string(errorNumber) + ")";
  failure.exitCode = (errorNumber >= 1 && errorNumber <= 255) ? errorNumber : 1;
  return failure;
}

}  // namespace poolsim::bankreport
