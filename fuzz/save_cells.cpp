// The cell file of a save whose other two files are good: any size but 131072 bytes is refused;
// any 131072 bytes load as 2048 records, and the engine runs on with whatever they hold.
#include "save_checks.h"

using namespace poolsim;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::LoadWithDamagedFile(".sv2", data, size);
  return 0;
}
