// Each index is derived again here from the pool and the records, by code of its own rather than
// the maintaining code under test, and compared with what the engine kept. The checks run after
// every cycle of every test, so each is one tight pass: the pool a group of 64 words at a time,
// the records once, the areas word by word only where they lie.
#include "engine/validate_indexes.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "engine/bit_scan.h"
#include "engine/indexes.h"

namespace poolsim::engine {
namespace {

constexpr int groupWords = 64;
constexpr int32_t areaWordsEnd = 31998;  // the area map covers words below this one
constexpr int stretchLeaves = Indexes::stretchLeaves;

// The high bytes of the words that decode to TEMP.
constexpr int templateHighByteCount = [] {
  int count = 0;
  for (int b = 0; b < 256; ++b) count += IsTemplateWord(static_cast<uint16_t>(b << opcodeShift)) ? 1 : 0;
  return count;
}();
constexpr std::array<uint8_t, templateHighByteCount> templateHighBytes = [] {
  std::array<uint8_t, templateHighByteCount> bytes{};
  for (int b = 0, n = 0; b < 256; ++b) {
    if (IsTemplateWord(static_cast<uint16_t>(b << opcodeShift))) bytes[n++] = static_cast<uint8_t>(b);
  }
  return bytes;
}();

// The register pair of a TEMP is bits 0, 1, 4 and 5 of the word, in that order.
constexpr std::array<int, 4> pairWordBits = {0, 1, 4, 5};
static_assert(TemplatePair(1 << 0) == 1 && TemplatePair(1 << 1) == 2 && TemplatePair(1 << 4) == 4 &&
                  TemplatePair(1 << 5) == 8 && TemplatePair(0xCC) == 0,
              "pairWordBits names the bits TemplatePair reads");

// For 64 pool words, bit i for word i: which are TEMPs, and which have each bit of the pair set.
struct GroupMasks {
  uint64_t templates = 0;
  std::array<uint64_t, 4> pairBits{};
};

#if defined(__SSE2__)
// Sixteen words at a time: the high and the low bytes packed apart, one bit per byte taken out.
GroupMasks MasksOf(const int16_t* words) {
  static_assert(templateHighByteCount == 6, "one comparison per TEMP high byte below");
  const auto highByte = [](int n) { return _mm_set1_epi8(static_cast<char>(templateHighBytes[n])); };
  const __m128i t0 = highByte(0), t1 = highByte(1), t2 = highByte(2), t3 = highByte(3), t4 = highByte(4),
                t5 = highByte(5);
  const __m128i lowByte = _mm_set1_epi16(0xFF);
  GroupMasks masks;
  for (int chunk = 0; chunk < 4; ++chunk) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(words + 16 * chunk));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(words + 16 * chunk + 8));
    const __m128i high = _mm_packus_epi16(_mm_srli_epi16(a, 8), _mm_srli_epi16(b, 8));
    const __m128i low = _mm_packus_epi16(_mm_and_si128(a, lowByte), _mm_and_si128(b, lowByte));
    const __m128i isTemplate =
        _mm_or_si128(_mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(high, t0), _mm_cmpeq_epi8(high, t1)),
                                  _mm_or_si128(_mm_cmpeq_epi8(high, t2), _mm_cmpeq_epi8(high, t3))),
                     _mm_or_si128(_mm_cmpeq_epi8(high, t4), _mm_cmpeq_epi8(high, t5)));
    const auto bitsOf = [chunk](__m128i bytes) {
      return uint64_t{static_cast<uint16_t>(_mm_movemask_epi8(bytes))} << (16 * chunk);
    };
    masks.templates |= bitsOf(isTemplate);
    // Shifting bit j of every byte up to bit 7, where movemask reads it; shifting 16-bit lanes by at
    // most 7 keeps each byte's bit 7 its own.
    masks.pairBits[0] |= bitsOf(_mm_slli_epi16(low, 7 - pairWordBits[0]));
    masks.pairBits[1] |= bitsOf(_mm_slli_epi16(low, 7 - pairWordBits[1]));
    masks.pairBits[2] |= bitsOf(_mm_slli_epi16(low, 7 - pairWordBits[2]));
    masks.pairBits[3] |= bitsOf(_mm_slli_epi16(low, 7 - pairWordBits[3]));
  }
  return masks;
}
#else
GroupMasks MasksOf(const int16_t* words) {
  GroupMasks masks;
  for (int i = 0; i < groupWords; ++i) {
    const auto word = static_cast<uint16_t>(words[i]);
    masks.templates |= uint64_t{IsTemplateWord(word)} << i;
    for (int j = 0; j < 4; ++j) masks.pairBits[j] |= uint64_t{(word >> pairWordBits[j]) & 1u} << i;
  }
  return masks;
}
#endif

std::string Hex(uint16_t word) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%04X", word);
  return text;
}

// Named by the slot that its key stands for (a stray code may name no key at all).
std::string AreaName(const Indexes& indexes, uint16_t ownerCode) {
  const std::string part = (ownerCode & 1) != 0 ? "the daughter area" : "the genome";
  if ((ownerCode >> 1) > slotCount) return part + " of no record (key " + std::to_string(ownerCode >> 1) + ")";
  return part + " of slot " + std::to_string(OwnerSlot(indexes, ownerCode));
}

// Each slot has one key and each key one slot.
std::string CheckOwnerKeys(const Indexes& indexes) {
  for (int slot = 0; slot <= slotCount; ++slot) {
    const uint16_t key = indexes.recordKey[slot];
    if (key > slotCount || indexes.keySlot[key] != slot) {
      return "recordKey: slot " + std::to_string(slot) + " has key " + std::to_string(key) + ", whose slot is " +
             (key > slotCount ? std::string("none") : std::to_string(indexes.keySlot[key]));
    }
  }
  return {};
}

std::string CheckTemplateWords(const World& world) {
  const Indexes& indexes = world.indexes;
  for (int group = 0; group < Indexes::poolBitWords; ++group) {
    const GroupMasks masks = MasksOf(world.pool.data() + group * groupWords);
    // The words of pair k: those whose pair bits 0 and 1 match k's, among those whose bits 2 and 3 do.
    std::array<uint64_t, 4> lowHalf{}, highHalf{};
    for (int half = 0; half < 4; ++half) {
      const auto matching = [&](int j, bool set) { return set ? masks.pairBits[j] : ~masks.pairBits[j]; };
      lowHalf[half] = matching(0, (half & 1) != 0) & matching(1, (half & 2) != 0);
      highHalf[half] = matching(2, (half & 1) != 0) & matching(3, (half & 2) != 0) & masks.templates;
    }
    uint64_t anyDiffer = 0;
    for (int pair = 0; pair < 16; ++pair) {
      anyDiffer |= (lowHalf[pair & 3] & highHalf[pair >> 2]) ^ indexes.templateWords[pair][group];
    }
    if (anyDiffer == 0) continue;
    for (int pair = 0; pair < 16; ++pair) {
      const uint64_t expected = lowHalf[pair & 3] & highHalf[pair >> 2];
      const uint64_t differ = expected ^ indexes.templateWords[pair][group];
      if (differ == 0) continue;
      const int i = std::countr_zero(differ);
      const int32_t a = group * groupWords + i;
      const bool wanted = ((expected >> i) & 1) != 0;
      return "templateWords[" + std::to_string(pair) + "]: pool word " + std::to_string(a) + " (" +
             Hex(static_cast<uint16_t>(world.pool[a])) + ") expected " + (wanted ? "listed" : "not listed") +
             ", found " + (wanted ? "not listed" : "listed");
    }
  }
  return {};
}

std::string CheckSlotBits(const World& world) {
  const Indexes& indexes = world.indexes;
  // Slot 0, the injection record, is in neither map.
  std::array<uint64_t, Indexes::slotBitWords> live{}, zeroLength{};
  for (int w = 0; w < Indexes::slotBitWords; ++w) {
    uint64_t liveBits = 0, zeroBits = 0;
    for (int i = w == 0 ? 1 : 0; i < 64 && 64 * w + i <= slotCount; ++i) {
      const Cell& cell = world.cells[64 * w + i];
      liveBits |= uint64_t{cell.alive != 0} << i;
      zeroBits |= uint64_t{cell.length == 0} << i;
    }
    live[w] = liveBits;
    zeroLength[w] = zeroBits;
  }
  const auto compare = [](const char* name, const auto& expected, const auto& found, const char* set,
                          const char* clear) -> std::string {
    for (int w = 0; w < Indexes::slotBitWords; ++w) {
      const uint64_t differ = expected[w] ^ found[w];
      if (differ == 0) continue;
      const int slot = w * 64 + std::countr_zero(differ);
      const bool wanted = ((expected[w] >> (slot & 63)) & 1) != 0;
      return std::string(name) + ": slot " + std::to_string(slot) + " expected " + (wanted ? set : clear) + ", found " +
             (wanted ? clear : set);
    }
    return {};
  };
  std::string fault = compare("liveSlots", live, indexes.liveSlots, "live", "not live");
  if (fault.empty())
    fault = compare("zeroLengthSlots", zeroLength, indexes.zeroLengthSlots, "length 0", "not length 0");
  if (!fault.empty()) return fault;
  const auto summarize = [](const std::array<uint64_t, Indexes::slotBitWords>& words) {
    uint64_t summary = 0;
    for (int w = 0; w < Indexes::slotBitWords; ++w) summary |= uint64_t{words[w] != 0} << w;
    return summary;
  };
  const auto compareSummary = [](const char* name, uint64_t expected, uint64_t found) -> std::string {
    if (expected == found) return {};
    const int w = std::countr_zero(expected ^ found);
    const bool wanted = ((expected >> w) & 1) != 0;
    return std::string(name) + ": word " + std::to_string(w) + " (slots " + std::to_string(64 * w) + ".." +
           std::to_string(64 * w + 63) + ") expected " + (wanted ? "set" : "clear") + ", found " +
           (wanted ? "clear" : "set");
  };
  fault = compareSummary("liveSlotWords", summarize(live), indexes.liveSlotWords);
  if (fault.empty()) fault = compareSummary("zeroLengthSlotWords", summarize(zeroLength), indexes.zeroLengthSlotWords);
  return fault;
}

struct Stretches {
  std::array<int32_t, 2 * stretchLeaves> atLow{}, atHigh{}, longest{};
};

int LongestRunOfOnes(uint64_t bits) {
  int longest = 0;
  while (bits != 0) {
    bits >>= std::countr_zero(bits);
    const int run = std::countr_one(bits);
    if (run == groupWords) return run;
    longest = std::max(longest, run);
    bits >>= run;
  }
  return longest;
}

void DeriveStretches(const std::array<uint64_t, Indexes::poolBitWords>& covered, Stretches& tree) {
  for (int group = 0; group < stretchLeaves; ++group) {
    uint64_t free = 0;
    if (group < Indexes::poolBitWords) {
      free = ~covered[group];
      const int end = (group + 1) * groupWords;
      if (end > areaWordsEnd) free &= ~uint64_t{0} >> (end - areaWordsEnd);
    }
    const int v = stretchLeaves + group;
    tree.atLow[v] = std::countr_one(free);
    tree.atHigh[v] = std::countl_one(free);
    tree.longest[v] = free == 0 ? 0 : LongestRunOfOnes(free);
  }
  for (int v = stretchLeaves - 1, width = groupWords; v >= 1; --v) {
    if (std::has_single_bit(static_cast<unsigned>(v + 1))) width *= 2;  // the last node of a level
    const int half = width / 2;
    const int low = 2 * v, high = 2 * v + 1;
    tree.atLow[v] = tree.atLow[low] == half ? half + tree.atLow[high] : tree.atLow[low];
    tree.atHigh[v] = tree.atHigh[high] == half ? half + tree.atHigh[low] : tree.atHigh[high];
    tree.longest[v] = std::max({tree.longest[low], tree.longest[high], tree.atHigh[low] + tree.atLow[high]});
  }
}

std::string CheckAreaMap(const World& world) {
  const Indexes& indexes = world.indexes;
  if (std::string fault = CheckOwnerKeys(indexes); !fault.empty()) return fault;
  // Once areas overlapped the map is given up until it is built again: nothing of it counts.
  if (indexes.areasOverlap) return {};
  std::array<uint64_t, Indexes::poolBitWords> covered{};
  // Only after the live-slot map was found right: it then names the live records.
  for (int slot = NextLiveSlot(world, 1); slot <= slotCount; slot = NextLiveSlot(world, slot + 1)) {
    const Cell& cell = world.cells[slot];
    const uint32_t starts[2] = {cell.start, cell.daughterStart};
    const uint32_t lengths[2] = {cell.length, cell.daughterLength};
    for (int part = 0; part < 2; ++part) {
      if (lengths[part] == 0 || starts[part] >= static_cast<uint32_t>(areaWordsEnd)) continue;
      const int lo = static_cast<int>(starts[part]);
      const int hi = static_cast<int>(std::min<uint32_t>(starts[part] + lengths[part] - 1, areaWordsEnd - 1));
      const uint16_t code = OwnerCode(indexes, slot, part);
      const int shared = FirstSetBit(covered.data(), lo, hi);
      if (shared >= 0) {
        return "areasOverlap: expected set, " + AreaName(indexes, code) + " (words " + std::to_string(lo) + ".." +
               std::to_string(hi) + ") shares word " + std::to_string(shared) + " with another area; found clear";
      }
      SetBits(covered.data(), lo, hi);
      // Four owners at a time without a branch; the word at fault is looked for only after.
      const uint64_t codes = code * uint64_t{0x0001000100010001};
      uint64_t differ = 0;
      int a = lo;
      for (; a + 3 <= hi; a += 4) {
        uint64_t owners;
        std::memcpy(&owners, indexes.owner.data() + a, sizeof owners);
        differ |= owners ^ codes;
      }
      for (; a <= hi; ++a) differ |= indexes.owner[a] ^ code;
      if (differ != 0) {
        a = static_cast<int>(std::find_if(indexes.owner.begin() + lo, indexes.owner.begin() + hi + 1,
                                          [code](uint16_t found) { return found != code; }) -
                             indexes.owner.begin());
        return "owner: pool word " + std::to_string(a) + " expected " + std::to_string(code) + " (" + AreaName(indexes, code) +
               "), found " + std::to_string(indexes.owner[a]) + " (" + AreaName(indexes, indexes.owner[a]) + ")";
      }
    }
  }
  for (int w = 0; covered != indexes.coveredWords && w < Indexes::poolBitWords; ++w) {
    const uint64_t differ = covered[w] ^ indexes.coveredWords[w];
    if (differ == 0) continue;
    const int a = w * groupWords + std::countr_zero(differ);
    const bool wanted = TestBit(covered.data(), a);
    return std::string("coveredWords: pool word ") + std::to_string(a) + " expected " +
           (wanted ? "covered" : "uncovered") + ", found " + (wanted ? "uncovered" : "covered");
  }
  Stretches tree;
  DeriveStretches(covered, tree);
  // A node marked stale, and every node above it, is derived again before the allocator reads the
  // tree: what it holds until then is no fault. The mark itself must be right: a leaf whose words
  // changed unmarked still differs here.
  std::array<uint64_t, 2 * stretchLeaves / 64> pending = indexes.staleStretchNodes;
  // Without the summary flag the allocator would read the tree without deriving the marked nodes.
  const bool marked = std::any_of(pending.begin(), pending.end(), [](uint64_t bits) { return bits != 0; });
  if (marked && !indexes.anyStretchStale) return "anyStretchStale: expected set (nodes are marked stale), found clear";
  for (int v = 2 * stretchLeaves - 1; v > 1; --v) {
    if (TestBit(pending.data(), v)) SetBit(pending.data(), v / 2);
  }
  struct Part {
    const char* name;
    const std::array<int32_t, 2 * stretchLeaves>& expected;
    const std::array<int32_t, 2 * stretchLeaves>& found;
  };
  const Part parts[] = {{"freeAtLow", tree.atLow, indexes.freeAtLow},
                        {"freeAtHigh", tree.atHigh, indexes.freeAtHigh},
                        {"freeLongest", tree.longest, indexes.freeLongest}};
  for (const Part& part : parts) {
    if (part.expected == part.found) continue;
    for (int v = 1; v < 2 * stretchLeaves; ++v) {
      const int32_t expected = part.expected[v];
      const int32_t found = part.found[v];
      if (expected == found || TestBit(pending.data(), v)) continue;
      const int level = std::bit_width(static_cast<unsigned>(v)) - 1;
      const int width = stretchLeaves * groupWords >> level;
      const int first = (v - (1 << level)) * width;
      return std::string(part.name) + "[" + std::to_string(v) + "] (words " + std::to_string(first) + ".." +
             std::to_string(first + width - 1) + "): expected " + std::to_string(expected) + ", found " +
             std::to_string(found);
    }
  }
  return {};
}

}  // namespace

std::string FindIndexFault(const World& world) {
  if (!world.indexes.built) return {};
  std::string fault = CheckSlotBits(world);
  if (fault.empty()) fault = CheckTemplateWords(world);
  if (fault.empty()) fault = CheckAreaMap(world);
  return fault;
}

void ValidateIndexes(const World& world) {
  const std::string fault = FindIndexFault(world);
  if (fault.empty()) return;
  std::fprintf(stderr, "poolsim: in cycle %d the indexes came apart from the pool and the records: %s\n",
               static_cast<int>(world.counters.cycleCount), fault.c_str());
  std::abort();
}

}  // namespace poolsim::engine
