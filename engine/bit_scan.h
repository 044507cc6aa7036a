// Bit arrays kept as 64-bit words, bit i in word i / 64 at position i % 64, scanned a word at a
// time. Ranges are inclusive and must lie inside the array.
#pragma once

#include <bit>
#include <cstdint>

namespace poolsim::engine {

inline bool TestBit(const uint64_t* words, int i) { return ((words[i >> 6] >> (i & 63)) & 1) != 0; }
inline void SetBit(uint64_t* words, int i) { words[i >> 6] |= uint64_t{1} << (i & 63); }
inline void ClearBit(uint64_t* words, int i) { words[i >> 6] &= ~(uint64_t{1} << (i & 63)); }

// Bits lo..hi of one word, lo <= hi < 64.
inline uint64_t BitsFromTo(int lo, int hi) { return (~uint64_t{0} >> (63 - hi)) & (~uint64_t{0} << lo); }

// The lowest set bit in lo..hi, or -1.
inline int FirstSetBit(const uint64_t* words, int lo, int hi) {
  if (lo > hi) return -1;
  int w = lo >> 6;
  const int last = hi >> 6;
  uint64_t bits = words[w] & (~uint64_t{0} << (lo & 63));
  while (true) {
    if (w == last) bits &= ~uint64_t{0} >> (63 - (hi & 63));
    if (bits != 0) return (w << 6) + std::countr_zero(bits);
    if (w == last) return -1;
    bits = words[++w];
  }
}

// The highest set bit in lo..hi, or -1.
inline int LastSetBit(const uint64_t* words, int lo, int hi) {
  if (lo > hi) return -1;
  int w = hi >> 6;
  const int first = lo >> 6;
  uint64_t bits = words[w] & (~uint64_t{0} >> (63 - (hi & 63)));
  while (true) {
    if (w == first) bits &= ~uint64_t{0} << (lo & 63);
    if (bits != 0) return (w << 6) + 63 - std::countl_zero(bits);
    if (w == first) return -1;
    bits = words[--w];
  }
}

// The lowest clear bit in lo..hi, or -1.
inline int FirstClearBit(const uint64_t* words, int lo, int hi) {
  if (lo > hi) return -1;
  int w = lo >> 6;
  const int last = hi >> 6;
  uint64_t bits = ~words[w] & (~uint64_t{0} << (lo & 63));
  while (true) {
    if (w == last) bits &= ~uint64_t{0} >> (63 - (hi & 63));
    if (bits != 0) return (w << 6) + std::countr_zero(bits);
    if (w == last) return -1;
    bits = ~words[++w];
  }
}

// Whether any bit in lo..hi is set, with summary bit w set exactly when words[w] is not 0.
inline bool AnySetBit(const uint64_t* words, uint64_t summary, int lo, int hi) {
  if (lo > hi) return false;
  const int first = lo >> 6;
  const int last = hi >> 6;
  if (first == last) return (words[first] & BitsFromTo(lo & 63, hi & 63)) != 0;
  if ((words[first] >> (lo & 63)) != 0 || (words[last] << (63 - (hi & 63))) != 0) return true;
  return last - first >= 2 && (summary & BitsFromTo(first + 1, last - 1)) != 0;
}

inline void SetBits(uint64_t* words, int lo, int hi) {
  for (int w = lo >> 6; w <= hi >> 6; ++w) {
    words[w] |= BitsFromTo(w == lo >> 6 ? lo & 63 : 0, w == hi >> 6 ? hi & 63 : 63);
  }
}

inline void ClearBits(uint64_t* words, int lo, int hi) {
  for (int w = lo >> 6; w <= hi >> 6; ++w) {
    words[w] &= ~BitsFromTo(w == lo >> 6 ? lo & 63 : 0, w == hi >> 6 ? hi & 63 : 63);
  }
}

}  // namespace poolsim::engine
