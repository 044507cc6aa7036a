// The settings file of a save whose other two files are good: 29 lines of signed 32-bit decimals
// around the text line load and run on with whatever values they give; anything else is refused.
#include "save_checks.h"

using namespace poolsim;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::LoadWithDamagedFile(".sv3", data, size);
  return 0;
}
