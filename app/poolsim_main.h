// poolsim from its first instruction to its exit code.
#pragma once

namespace poolsim::app {

int PoolsimMain(int argc, const char* const* argv);

}  // namespace poolsim::app
