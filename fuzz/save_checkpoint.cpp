// The checkpoint beside a good save. An input that begins with "PSVX" is the whole .svx file; any
// other input is the part after the checksums of the three files and before the file's own
// CRC-32, which the target puts around it, so that most inputs reach the range checks and, when
// those pass, two cycles run from the state the checkpoint gives. Either the load refuses with
// one line naming the .svx and changes nothing, or the run goes on.
#include "save_checks.h"

using namespace poolsim;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool written = [] {
    fuzz::WriteSave(fuzz::GoodSave());
    return true;
  }();
  (void)written;
  const std::string input(reinterpret_cast<const char*>(data), size);
  const bool whole = input.rfind("PSVX", 0) == 0;
  fuzz::WriteInput(fuzz::LoadBase() + ".svx", whole ? input : fuzz::SealedCheckpoint(fuzz::GoodSave(), input));
  fuzz::LoadAndCheck();
  return 0;
}
