// The pool file of a save whose other two files are good: any size but 64002 bytes is refused,
// any 64002 bytes load and the system runs on.
#include "save_checks.h"

using namespace poolsim;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::LoadWithDamagedFile(".sv1", data, size);
  return 0;
}
