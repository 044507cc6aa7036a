// The checkpoint beside a good save. An input that begins with "PSVX" is the whole .svx file; any
// other input is the part after the checksums of the three files and before the file's own
// CRC-32, which the target puts around it, so that most inputs reach the range checks and, when
// those pass, two cycles run from the state the checkpoint gives. Either the load refuses with
// one line naming the .svx and changes nothing, or the run goes on.
#include <zlib.h>

#include "common/little_endian.h"
#include "genomes/checkpoint.h"
#include "save_checks.h"

using namespace poolsim;

namespace {

// The checkpoint of the good save with the input in place of its values and queue.
std::string Sealed(const std::string& body) {
  const fuzz::SaveFiles& good = fuzz::GoodSave();
  const genomes::SaveChecksums sums = genomes::ChecksumsOf(good.pool, good.cells, good.settings);
  std::string bytes = good.checkpoint.substr(0, 24) + body + std::string(4, '\0');
  auto* at = reinterpret_cast<uint8_t*>(bytes.data());
  common::Put32(at + 8, sums.poolCrc);
  common::Put32(at + 12, sums.cellCrc);
  common::Put32(at + 16, sums.settingsCrc);
  common::Put32(at + 20, sums.settingsBytes);
  const size_t checked = bytes.size() - 4;
  common::Put32(at + checked, static_cast<uint32_t>(crc32(0L, at, static_cast<uInt>(checked))));
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool written = [] {
    fuzz::WriteSave(fuzz::GoodSave());
    return true;
  }();
  (void)written;
  const std::string input(reinterpret_cast<const char*>(data), size);
  fuzz::WriteInput(fuzz::LoadBase() + ".svx", input.rfind("PSVX", 0) == 0 ? input : Sealed(input));
  fuzz::LoadAndCheck();
  return 0;
}
