#include "app/pool_crc.h"

#include <zlib.h>

#include <bit>

#if defined(__x86_64__)
#include <wmmintrin.h>
#endif

namespace poolsim::app {
namespace {

// The pool block's bytes are its little-endian file form only on a little-endian machine.
static_assert(std::endian::native == std::endian::little, "the pool CRC reads the pool block as stored");

constexpr int32_t poolBytes = engine::poolBlockWords * 2;
constexpr uint32_t oneReflected = 0x80000000u;  // the polynomial 1: x^0 sits in the top bit

const z_crc_t* CrcTable() {
  static const z_crc_t* const table = get_crc_table();
  return table;
}

// v times x^32 modulo the polynomial: four zero bytes through the byte table.
uint32_t TimesX32(uint32_t v) {
  const z_crc_t* table = CrcTable();
  for (int i = 0; i < 4; ++i) v = table[v & 0xff] ^ (v >> 8);
  return v;
}

#if defined(__x86_64__)
// The carry-less product of two reflected values holds x^n at bit 62 - n; one bit up, its high
// half is the part below x^32 and its low half the part above, which is folded back.
__attribute__((target("pclmul"))) uint32_t MultiplyWithClmul(uint32_t a, uint32_t b) {
  const __m128i product =
      _mm_clmulepi64_si128(_mm_cvtsi32_si128(static_cast<int>(a)), _mm_cvtsi32_si128(static_cast<int>(b)), 0);
  const uint64_t p = static_cast<uint64_t>(_mm_cvtsi128_si64(product)) << 1;
  return static_cast<uint32_t>(p >> 32) ^ TimesX32(static_cast<uint32_t>(p));
}
#endif

// a times b modulo the polynomial, both in reflected form.
uint32_t MultiplyModP(uint32_t a, uint32_t b) {
#if defined(__x86_64__)
  static const bool clmul = __builtin_cpu_supports("pclmul");
  if (clmul) return MultiplyWithClmul(a, b);
#endif
  return static_cast<uint32_t>(crc32_combine_op(a, 0, b));
}

// The linear part of the CRC of one little-endian word: no starting or closing inversion.
uint32_t WordCrc(uint16_t word) {
  const z_crc_t* table = CrcTable();
  uint32_t crc = table[word & 0xff];
  return table[(crc ^ (word >> 8)) & 0xff] ^ (crc >> 8);
}

}  // namespace

uint32_t WholePoolCrc(const engine::World& world) {
  return static_cast<uint32_t>(
      crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(world.pool.data()), static_cast<uInt>(poolBytes)));
}

void StartPoolCrc(PoolCrc& poolCrc, engine::World& world) {
  static const uint32_t timesX16 = static_cast<uint32_t>(crc32_combine_gen(2));
  uint32_t shift = oneReflected;
  for (int32_t word = engine::poolBlockWords - 1; word >= 0; --word) {
    poolCrc.shiftPast[static_cast<size_t>(word)] = shift;
    shift = MultiplyModP(shift, timesX16);
  }
  poolCrc.counted = world.pool;
  poolCrc.crc = WholePoolCrc(world);
  engine::PoolChanges& changes = world.poolChanges;
  changes.listed.fill(0);
  changes.count = 0;
  changes.all = false;
  changes.kept = true;
}

uint32_t CurrentPoolCrc(PoolCrc& poolCrc, engine::World& world) {
  engine::PoolChanges& changes = world.poolChanges;
  if (changes.all) {
    StartPoolCrc(poolCrc, world);
    return poolCrc.crc;
  }
  for (uint16_t i = 0; i < changes.count; ++i) {
    const uint16_t word = changes.words[i];
    changes.listed[word / 64] = 0;
    const auto difference = static_cast<uint16_t>(world.pool[word] ^ poolCrc.counted[word]);
    if (difference == 0) continue;
    poolCrc.crc ^= MultiplyModP(WordCrc(difference), poolCrc.shiftPast[word]);
    poolCrc.counted[word] = world.pool[word];
  }
  changes.count = 0;
  return poolCrc.crc;
}

}  // namespace poolsim::app
