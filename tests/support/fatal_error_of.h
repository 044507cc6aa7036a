// What a fatal error carries, caught where a test can look at it.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "common/fatal_error.h"

namespace poolsim::testing {

// The FatalError that body throws; when it throws none, the test fails and the result has an
// empty message and exit code 0.
template <typename Body>
common::FatalError FatalErrorOf(Body&& body) {
  try {
    body();
  } catch (const common::FatalError& error) {
    return error;
  }
  ADD_FAILURE() << "no fatal error was raised";
  return common::FatalError("", 0);
}

}  // namespace poolsim::testing
