/*
 * Converts a genotype header between its struct and a fixed block of bytes, field by field. Both
 * directions use one table of offsets, so moving a field there moves it for writing and reading
 * alike, while a new field needs a line in each function. Numbers go through the little-endian
 * helpers and texts through a length-prefixed pair, which keeps struct padding and host byte order
 * out of the block.
 */
#include "genomes/genotype_header.h"

#include <algorithm>
#include <cstring>

#include "common/little_endian.h"

namespace poolsim::genomes {
namespace {

using common::Get16;
using common::Get32;
using common::Put16;
using common::Put32;

// Byte offsets of the fields.
constexpr int offName = 0, offParent = 8, offTime = 16, offCycle = 25, offReapRange = 29;
// A text takes its capacity plus a length byte: the date starts at 32 with capacity 8, so the next
// field starts at 41. Fields are packed without alignment.
constexpr int offAgeDropFirst = 30, offAgeDropSecond = 31, offDate = 32, offInstructionLow = 41;
constexpr int offInstructionBillions = 45, offSearchConstant = 49, offMaxAgeConstant = 50;
constexpr int offAgeDropOn = 51, offMinAge = 52, offSearchRange = 54, offMaxAge = 56, offSlicer = 60;
constexpr int offSliceAgerMax = 62, offOcp = 63, offMinAgeConstant = 64, offIpMark = 65;
constexpr int offAgeDrop = 67, offOcb = 69, offUnused = 70;
static_assert(offUnused + 3 + 55 == genotypeHeaderBytes, "the header is 128 bytes");

// Bytes after a short text are left as they were, so the block must be cleared beforehand.
void PutText(uint8_t* at, const std::string& text, size_t capacity) {
  const size_t length = std::min(text.size(), capacity);
  at[0] = static_cast<uint8_t>(length);
  std::memcpy(at + 1, text.data(), length);
}
// The length byte comes from the block, so the cap keeps the read inside the field: 200 in the
// name's length byte still gives 7 characters.
std::string GetText(const uint8_t* at, size_t capacity) {
  const size_t length = std::min<size_t>(at[0], capacity);
  return std::string(reinterpret_cast<const char*>(at + 1), length);
}

}  // namespace

// The caller must provide room for all 128 bytes, since the clearing covers the whole block.
void EncodeGenotypeHeader(const GenotypeHeader& h, uint8_t* bytes) {
  std::memset(bytes, 0, genotypeHeaderBytes);
  PutText(bytes + offName, h.name, 7);
  PutText(bytes + offParent, h.parent, 7);
  PutText(bytes + offTime, h.time, 8);
  Put32(bytes + offCycle, static_cast<uint32_t>(h.cycle));
  bytes[offReapRange] = h.reapRange;
  bytes[offAgeDropFirst] = h.ageDropFirst;
  bytes[offAgeDropSecond] = h.ageDropSecond;
  PutText(bytes + offDate, h.date, 8);
  Put32(bytes + offInstructionLow, static_cast<uint32_t>(h.instructionLow));
  Put32(bytes + offInstructionBillions, static_cast<uint32_t>(h.instructionBillions));
  bytes[offSearchConstant] = h.searchConstant ? 1 : 0;
  bytes[offMaxAgeConstant] = h.maxAgeConstant ? 1 : 0;
  bytes[offAgeDropOn] = h.ageDropOn ? 1 : 0;
  Put16(bytes + offMinAge, static_cast<uint16_t>(h.minAge));
  Put16(bytes + offSearchRange, static_cast<uint16_t>(h.searchRange));
  Put32(bytes + offMaxAge, static_cast<uint32_t>(h.maxAge));
  Put16(bytes + offSlicer, h.slicer);
  bytes[offSliceAgerMax] = h.sliceAgerMax;
  bytes[offOcp] = h.ocp;
  bytes[offMinAgeConstant] = h.minAgeConstant ? 1 : 0;
  Put16(bytes + offIpMark, h.ipMark);
  Put16(bytes + offAgeDrop, static_cast<uint16_t>(h.ageDrop));
  bytes[offOcb] = h.ocb;
}

// Needs 128 readable bytes and reports no error; an all-zero block gives empty texts, zeros and
// false flags.
GenotypeHeader DecodeGenotypeHeader(const uint8_t* bytes) {
  GenotypeHeader h;
  h.name = GetText(bytes + offName, 7);
  h.parent = GetText(bytes + offParent, 7);
  h.time = GetText(bytes + offTime, 8);
  h.cycle = static_cast<int32_t>(Get32(bytes + offCycle));
  h.reapRange = bytes[offReapRange];
  h.ageDropFirst = bytes[offAgeDropFirst];
  h.ageDropSecond = bytes[offAgeDropSecond];
  h.date = GetText(bytes + offDate, 8);
  h.instructionLow = static_cast<int32_t>(Get32(bytes + offInstructionLow));
  h.instructionBillions = static_cast<int32_t>(Get32(bytes + offInstructionBillions));
  h.searchConstant = bytes[offSearchConstant] != 0;
  h.maxAgeConstant = bytes[offMaxAgeConstant] != 0;
  h.ageDropOn = bytes[offAgeDropOn] != 0;
  // The cast restores the sign: stored 0xFFFF reads as -1, not 65535.
  h.minAge = static_cast<int16_t>(Get16(bytes + offMinAge));
  h.searchRange = static_cast<int16_t>(Get16(bytes + offSearchRange));
  h.maxAge = static_cast<int32_t>(Get32(bytes + offMaxAge));
  h.slicer = Get16(bytes + offSlicer);
  h.sliceAgerMax = bytes[offSliceAgerMax];
  h.ocp = bytes[offOcp];
  h.minAgeConstant = bytes[offMinAgeConstant] != 0;
  h.ipMark = Get16(bytes + offIpMark);
  h.ageDrop = static_cast<int16_t>(Get16(bytes + offAgeDrop));
  h.ocb = bytes[offOcb];
  return h;
}

}  // namespace poolsim::genomes
