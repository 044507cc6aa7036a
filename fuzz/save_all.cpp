// All three save files from one input, cut at the sizes of the pool and the cell file: the pool
// file is the first 64002 bytes, the cell file the next 131072 and the settings file the rest, so
// that a shorter input damages the later files first.
#include <algorithm>

#include "save_checks.h"

using namespace poolsim;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  constexpr size_t poolBytes = 64002;
  constexpr size_t cellBytes = 131072;
  const std::string input(reinterpret_cast<const char*>(data), size);
  fuzz::SaveFiles files;
  files.pool = input.substr(0, std::min(size, poolBytes));
  if (size > poolBytes) files.cells = input.substr(poolBytes, std::min(size - poolBytes, cellBytes));
  if (size > poolBytes + cellBytes) files.settings = input.substr(poolBytes + cellBytes);
  fuzz::WriteSave(files);
  fuzz::LoadAndCheck();
  return 0;
}
