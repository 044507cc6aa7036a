/*
 * Checks the stored form of a cell record, byte by byte. One test encodes a cell with a different
 * value in nearly every field and reads the bytes back at fixed offsets. The others start from raw
 * bytes and go through DecodeCell, so that both directions are held to the same layout.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <random>

#include "engine/world.h"

namespace poolsim::engine {
namespace {

using Bytes = std::array<uint8_t, cellRecordBytes>;

Bytes Encoded(const Cell& cell) {
  Bytes bytes{};
  EncodeCell(cell, bytes.data());
  return bytes;
}

uint32_t At(const Bytes& bytes, int offset, int width) {
  uint32_t value = 0;
  // Goes from the highest byte down, so bytes 02 01 give 0x0102.
  for (int i = width - 1; i >= 0; --i) value = (value << 8) | bytes[offset + i];
  return value;
}

TEST(CellRecord, FieldsSitAtTheirOffsetsLittleEndian) {
  Cell cell;
  cell.start = 0x0102;
  cell.length = 0x0304;
  cell.daughterStart = 0x0506;
  cell.daughterLength = 0x0708;
  cell.ip = 0x090A;
  cell.sp = 10;
  cell.registers = {-2, 0x1112, 0x1314, 0x1516};  // AX BX CX DX
  for (int k = 0; k < stackWords; ++k) cell.stack[k] = static_cast<int16_t>(0x2000 + k);
  cell.alive = 1;
  cell.flags = flagMutant | flagNamed;
  cell.color = 7;
  cell.age = -3;
  cell.name.length = 3;
  cell.name.chars = {'A', 'B', 'C', 0, 0, 0, 0};
  cell.ipMark = 0xBEEF;
  cell.reserved = {1, 2, 3, 4, 5, 6, 7};

  const Bytes bytes = Encoded(cell);

  EXPECT_EQ(At(bytes, 0, 2), 0x0102u);
  EXPECT_EQ(At(bytes, 2, 2), 0x0304u);
  EXPECT_EQ(At(bytes, 4, 2), 0x0506u);
  EXPECT_EQ(At(bytes, 6, 2), 0x0708u);
  EXPECT_EQ(At(bytes, 8, 2), 0x090Au);
  EXPECT_EQ(At(bytes, 10, 2), 10u);
  EXPECT_EQ(At(bytes, 12, 2), 0xFFFEu);
  EXPECT_EQ(At(bytes, 14, 2), 0x1112u);
  EXPECT_EQ(At(bytes, 16, 2), 0x1314u);
  EXPECT_EQ(At(bytes, 18, 2), 0x1516u);
  // Word 1 is stack[0] and sits at byte 20, directly after DX at 18.
  for (int k = 1; k <= stackWords; ++k) EXPECT_EQ(At(bytes, 18 + 2 * k, 2), 0x2000u + k - 1) << "stack word " << k;
  EXPECT_EQ(bytes[40], 1);
  EXPECT_EQ(bytes[41], flagMutant | flagNamed);
  EXPECT_EQ(bytes[42], 7);
  // The age starts at an odd offset, so the record has no alignment gaps, and a plain copy of an
  // ordinarily aligned struct would not match it. The value -3 is stored in two's complement.
  EXPECT_EQ(At(bytes, 43, 4), 0xFFFFFFFDu);
  EXPECT_EQ(bytes[47], 3);
  EXPECT_EQ(bytes[48], 'A');
  EXPECT_EQ(bytes[50], 'C');
  // The seven name characters fill bytes 48 to 54 whatever the name's length, so the mark follows
  // at 55.
  EXPECT_EQ(At(bytes, 55, 2), 0xBEEFu);
  for (int i = 0; i < 7; ++i) EXPECT_EQ(bytes[57 + i], i + 1);
}

// Any stored record whose name length is 0..7 comes back byte for byte, reserved bytes included.
TEST(CellRecord, DecodeThenEncodeGivesTheSameBytes) {
  std::mt19937 generator(20240501);
  for (int round = 0; round < 200; ++round) {
    Bytes bytes;
    for (uint8_t& byte : bytes) byte = static_cast<uint8_t>(generator());
    // A length above 7 is read as 7 and would not come back unchanged, so the random byte is
    // brought into 0..7.
    bytes[47] %= 8;
    EXPECT_EQ(Encoded(DecodeCell(bytes.data())), bytes) << "round " << round;
  }
}

TEST(CellRecord, NameLengthAboveSevenReadsAsSeven) {
  Bytes bytes{};
  bytes[47] = 200;
  EXPECT_EQ(DecodeCell(bytes.data()).name.length, 7);
}

}  // namespace
}  // namespace poolsim::engine
