// The 64-byte little-endian form of a cell record, as stored in the cell file of a saved system.
#include <cstring>

#include "common/little_endian.h"
#include "engine/world.h"

namespace poolsim::engine {
namespace {

using common::Get16;
using common::Get32;
using common::Put16;
using common::Put32;

// Byte offsets of the stored record.
constexpr int offStart = 0, offLength = 2, offDaughterStart = 4, offDaughterLength = 6, offIp = 8;
constexpr int offSp = 10, offRegisters = 12, offStack = 20, offAlive = 40, offFlags = 41;
// The name field is a length byte at 47 followed by seven characters at 48 to 54, which is why
// offIpMark is 55. The age at 43 and the mark at 55 lie on odd offsets, so they are reached
// bytewise and not through a struct overlay.
constexpr int offColor = 42, offAge = 43, offName = 47, offIpMark = 55, offReserved = 57;
// Checks the end of the last field only; an overlap or gap between earlier fields would still
// compile.
static_assert(offReserved + 7 == cellRecordBytes, "the record is 64 bytes");

}  // namespace

// The caller provides cellRecordBytes of room. The fields adjoin without padding, so no byte keeps
// an old value.
void EncodeCell(const Cell& cell, uint8_t* bytes) {
  Put16(bytes + offStart, cell.start);
  Put16(bytes + offLength, cell.length);
  Put16(bytes + offDaughterStart, cell.daughterStart);
  Put16(bytes + offDaughterLength, cell.daughterLength);
  Put16(bytes + offIp, cell.ip);
  // The cast keeps the bit pattern: an sp of -1 is stored as 65535 and DecodeCell turns it back
  // into -1.
  Put16(bytes + offSp, static_cast<uint16_t>(cell.sp));
  for (int i = 0; i < 4; ++i) Put16(bytes + offRegisters + 2 * i, static_cast<uint16_t>(cell.registers[i]));
  for (int i = 0; i < stackWords; ++i) Put16(bytes + offStack + 2 * i, static_cast<uint16_t>(cell.stack[i]));
  bytes[offAlive] = cell.alive;
  bytes[offFlags] = cell.flags;
  bytes[offColor] = cell.color;
  Put32(bytes + offAge, static_cast<uint32_t>(cell.age));
  bytes[offName] = cell.name.length;
  // All seven characters are copied whatever the length, so those past the name's end survive a
  // round trip too.
  std::memcpy(bytes + offName + 1, cell.name.chars.data(), 7);
  Put16(bytes + offIpMark, cell.ipMark);
  std::memcpy(bytes + offReserved, cell.reserved.data(), 7);
}

// Apart from the name length, values are taken as stored; sp and color may be out of range, which
// PushValue, PopValue and CountColour allow for.
Cell DecodeCell(const uint8_t* bytes) {
  Cell cell;
  cell.start = Get16(bytes + offStart);
  cell.length = Get16(bytes + offLength);
  cell.daughterStart = Get16(bytes + offDaughterStart);
  cell.daughterLength = Get16(bytes + offDaughterLength);
  cell.ip = Get16(bytes + offIp);
  cell.sp = static_cast<int16_t>(Get16(bytes + offSp));
  for (int i = 0; i < 4; ++i) cell.registers[i] = static_cast<int16_t>(Get16(bytes + offRegisters + 2 * i));
  for (int i = 0; i < stackWords; ++i) cell.stack[i] = static_cast<int16_t>(Get16(bytes + offStack + 2 * i));
  cell.alive = bytes[offAlive];
  cell.flags = bytes[offFlags];
  cell.color = bytes[offColor];
  cell.age = static_cast<int32_t>(Get32(bytes + offAge));
  // A stored length above 7 reads as 7: the field has room for seven characters only.
  cell.name.length = bytes[offName] > 7 ? 7 : bytes[offName];
  std::memcpy(cell.name.chars.data(), bytes + offName + 1, 7);
  cell.ipMark = Get16(bytes + offIpMark);
  std::memcpy(cell.reserved.data(), bytes + offReserved, 7);
  return cell;
}

}  // namespace poolsim::engine
