// The virtual CPU. One call executes the word at a cell's ip:
//
//   fetch and decode -> error draw -> length check -> extern-code bonus -> ip mark -> the
//   instruction -> instruction count, slice ageing, advance of the ip, colour count.
//
// The error offset e (-1, 0 or +1, drawn once per instruction) perturbs each instruction's result
// in its own way; with a chance of one in errorRate it is non-zero. Every random draw is made in
// a fixed order, so a run replays to the bit from its seed. A cell's faults never stop it: each
// is paid in age. Registers are signed 16-bit and every result wraps; no word can crash the CPU.
#include "engine/execute.h"

#include <array>
#include <cstdint>

#include "engine/reaper.h"
#include "engine/division.h"
#include "engine/instruction_word.h"
#include "engine/pool.h"
#include "engine/random.h"
#include "engine/template_search.h"

namespace poolsim::engine {
namespace {

// The opcode of every high byte, so that decoding costs no division.
constexpr std::array<Opcode, 256> opcodeOfHighByte = [] {
  std::array<Opcode, 256> table{};
  for (int byte = 0; byte < 256; ++byte) {
    table[byte] = static_cast<Opcode>(OpcodeOf(static_cast<uint16_t>(byte << opcodeShift)));
  }
  return table;
}();

constexpr int16_t Wrap16(int32_t value) { return static_cast<int16_t>(value); }

// e is -1 or +1 with equal chance, redrawn while Random(3) gives the middle value.
[[gnu::noinline]] int32_t ErrorSign(World& world) {
  int32_t e = 0;
  while (e == 0) e = static_cast<int32_t>(Random(world, 3)) - 1;
  return world.conditions.noExecutionErrors ? 0 : e;
}

// The error draw, made at every instruction: Random(errorRate) != 0 means no error, nearly always.
// A run of turns takes it as a compare of the advanced state with the bound of TurnSettings; a
// single instruction (kPlainDraw) draws it as it stands, which costs it no division for the bound.
template <bool kPlainDraw>
[[gnu::always_inline]] inline bool ErrorDrawn(World& world, const TurnSettings& turn) {
  if constexpr (kPlainDraw) {
    return Random(world, static_cast<uint16_t>(world.settings.errorRate)) == 0;
  } else {
    world.randomState = world.randomState * 134775813u + 1u;
    return world.randomState <= turn.errorFreeAbove;
  }
}

int32_t Jitter(World& world) { return static_cast<int32_t>(Random(world, 3)) - 1; }

// MOV@ with e != 0: one copy in eight writes a random word, one jitters all three fields, two
// jitter the register fields and four flip one of bits 0..13.
int32_t MutatedCopy(World& world, int32_t source) {
  const uint16_t kind = Random(world, 8);
  if (kind == 0) return Random(world, 65535);
  if (kind == 1) {
    const int32_t dLow = Jitter(world);
    const int32_t dMid = Jitter(world);
    const int32_t dHigh = Jitter(world);
    return PoolRead(world, source) + dLow + 16 * dMid + 256 * dHigh;
  }
  if (kind <= 3) {
    const int32_t dLow = Jitter(world);
    const int32_t dMid = Jitter(world);
    return PoolRead(world, source) + dLow + 16 * dMid;
  }
  const uint16_t bit = Random(world, 14);
  return static_cast<uint16_t>(PoolRead(world, source)) ^ (1 << bit);
}

// first := template offset from the cell's start, moved by e * t on an error; t is drawn on every
// execution so that the draw sequence does not depend on e.
void AddressOfTemplate(World& world, uint16_t slot, int16_t& first, int32_t e, uint16_t direction) {
  const int32_t start = world.cells[slot].start;
  int32_t t = 0;
  while (t == 0) t = static_cast<int32_t>(Random(world, 6)) - 2;
  const int32_t position = FindTemplateInLine(world, slot, direction);
  first = Wrap16(position - start + e * t);
}

[[gnu::always_inline]] inline void CountColour(World& world, const Cell& cell) {
  std::array<int16_t, 7>& colourCount = world.counters.colourCount;
  const auto bump = [&](int entry) { colourCount[entry - 1] = Wrap16(colourCount[entry - 1] + 1); };
  switch (world.settings.colorMode) {
    case 1:
      // A record loaded from a file may carry any colour byte; only 1..7 have a count.
      if (cell.color >= 1 && cell.color <= 7) bump(cell.color);
      break;
    case 2: {
      bool matched = false;
      for (int entry = 1; entry <= 6; ++entry) {
        if (world.settings.sizeThreshold[entry - 1] == static_cast<int32_t>(cell.length)) {
          bump(entry);
          matched = true;
        }
      }
      if (!matched) bump(7);
      break;
    }
    default: break;
  }
}

}  // namespace

void PushValue(World& world, uint16_t slot, uint16_t value) {
  Cell& cell = world.cells[slot];
  if (cell.sp >= stackWords) {
    AddAge(cell, 1);
    return;
  }
  // A record read from a file may hold any sp; below 0 it counts as an empty stack.
  if (cell.sp < 0) cell.sp = 0;
  cell.sp = static_cast<int16_t>(cell.sp + 1);
  cell.stack[cell.sp - 1] = static_cast<int16_t>(value);
}

uint16_t PopValue(World& world, uint16_t slot) {
  Cell& cell = world.cells[slot];
  if (cell.sp <= 0) {
    AddAge(cell, 1);
    return 0;
  }
  // Above 10 (only from a record read from a file) the top is the last stack word.
  if (cell.sp > stackWords) cell.sp = stackWords;
  const uint16_t value = static_cast<uint16_t>(cell.stack[cell.sp - 1]);
  cell.sp = static_cast<int16_t>(cell.sp - 1);
  return value;
}

namespace {

// What an instruction does once its error offset e is drawn, word being the pool word at the cell's
// ip. kFirst: k is 1, so that a turn's first instruction tests nothing of k. kColourByCaller: the
// caller counts the cell's colour at the turn's start instead (the colour byte and the length that
// the count reads are the same then: an instruction changes neither of its own cell).
template <bool kFirst, bool kColourByCaller>
[[gnu::always_inline]] inline void ExecuteDrawn(World& world, uint16_t slot, uint16_t k, uint16_t word, int32_t e,
                                                const TurnSettings& turn) {
  Cell& c = world.cells[slot];
  const int32_t ip = c.ip;
  // Decoded from the word widened once, so that the fields come by 32-bit shifts. A field selects
  // register (field + 3) mod 4 + 1, and only its two low bits count (RegisterOfField).
  const uint32_t wide = word;
  const Opcode opcode = opcodeOfHighByte[wide >> opcodeShift];
  int16_t& first = c.registers[((wide >> firstFieldShift) + 3) & 3];
  int16_t& second = c.registers[((wide >> secondFieldShift) + 3) & 3];
  int32_t advance = 1;
  int32_t target = ip;  // T: the ip that the advance is added to

  if (c.length == 0) [[unlikely]] {
    KillCell(world, slot);
  } else if (kFirst || k == 1) {
    world.counters.population = Wrapping32(world.counters.population, 1);
  }

  // Genome and daughter ends are 16-bit sums: neither area wraps past 31999. The daughter area is
  // looked at only for an ip outside the genome, where the code of nearly every turn runs.
  const uint16_t ownEnd = static_cast<uint16_t>(c.start + c.length);
  const bool inOwn = c.start <= ip && ip < ownEnd;
  if (inOwn) [[likely]] {
    if (ip - c.start > static_cast<int16_t>(c.ipMark)) c.ipMark = static_cast<uint16_t>(ip - c.start);
  } else {
    const uint16_t daughterEnd = static_cast<uint16_t>(c.daughterStart + c.daughterLength);
    const bool inDaughter = c.daughterStart <= ip && ip < daughterEnd;
    if (!inDaughter) {
      // Both draws are made whatever the sign of the bonus, so switching it leaves the sequence alone.
      const int32_t x = world.settings.externCodeBonus;
      if (Random(world, static_cast<uint16_t>(x)) == 0 && x > 0) AddAge(c, -1);
      if (Random(world, static_cast<uint16_t>(x < 0 ? -x : x)) == 0 && x < 0) AddAge(c, 1);
    }
  }

  switch (opcode) {
    case NOP:
    case NOPA0:
    case NOPA1:
    case NOPB0:
    case NOPB1:
    case TEMP:
    case UNNAMED41: break;
    case MOV: first = Wrap16(second + e); break;
    case MOV_AT: {
      const int32_t targetAddress = c.start + first;
      const int32_t sourceAddress = c.start + second;
      const int32_t value = e == 0 ? PoolRead(world, sourceAddress) : MutatedCopy(world, sourceAddress);
      CellPoolWrite(world, targetAddress, value, slot);
      break;
    }
    case INC: second = Wrap16(second + 1 + e); break;
    case DEC: second = Wrap16(second - 1 + e); break;
    case SHL: {
      const uint16_t coin = Random(world, 2);
      const uint32_t bits = static_cast<uint16_t>(second);
      second = coin == 0 ? Wrap16(static_cast<int32_t>(bits << (1 + e))) : Wrap16(static_cast<int32_t>(bits << 1) + e);
      break;
    }
    case SHR: {
      const uint16_t coin = Random(world, 2);
      const uint32_t bits = static_cast<uint16_t>(second);
      second = coin == 0 ? Wrap16(static_cast<int32_t>(bits >> (1 + e))) : Wrap16(static_cast<int32_t>(bits >> 1) + e);
      break;
    }
    case ROL: {
      const uint32_t bits = static_cast<uint16_t>(second);
      second = Wrap16(static_cast<int32_t>((bits << 1) | (bits >> 15)));
      break;
    }
    case ROR: {
      const uint32_t bits = static_cast<uint16_t>(second);
      second = Wrap16(static_cast<int32_t>((bits >> 1) | (bits << 15)));
      break;
    }
    case OR1: second = Wrap16(second | (1 + e)); break;
    case ADD: first = Wrap16(first + second + e); break;
    case SUB: first = Wrap16(first - second + e); break;
    case GET:
      // Random(5) is drawn on every GET, error or not.
      second = Wrap16(second + e * (static_cast<int32_t>(Random(world, 5)) - 2));
      AllocateDaughter(world, slot, second);
      break;
    case SPAWN: DivideCell(world, slot); break;
    case JMP:
    case JMPF:
      target = ip + second + e;
      advance = 0;
      break;
    case JMPB:
      target = ip - second + e;
      advance = 0;
      break;
    case CALL:
    case CALLF:
      PushValue(world, slot, static_cast<uint16_t>(ip));
      target = ip + second + e;
      advance = 0;
      break;
    case CALLB:
      PushValue(world, slot, static_cast<uint16_t>(ip));
      target = ip - second + e;
      advance = 0;
      break;
    case ADDR: AddressOfTemplate(world, slot, first, e, searchBoth); break;
    case ADDRF: AddressOfTemplate(world, slot, first, e, searchForward); break;
    case ADDRB: AddressOfTemplate(world, slot, first, e, searchBackward); break;
    case RET:
      // The popped word is an address 0..65535, never a negative offset.
      target = static_cast<int32_t>(PopValue(world, slot)) + e;
      break;
    case IFE: advance = first == Wrap16(second + e) ? 1 : 2; break;
    case IFNE: advance = first != Wrap16(second + e) ? 1 : 2; break;
    case IFGR: advance = first > Wrap16(second + e) ? 1 : 2; break;
    case IFLS: advance = first < Wrap16(second + e) ? 1 : 2; break;
    case PUSH: PushValue(world, slot, static_cast<uint16_t>(second + e)); break;
    case POP: second = Wrap16(PopValue(world, slot) + e); break;
    case JTM: target = FindTemplateInLine(world, slot, searchBoth); break;
    case JTMF: target = FindTemplateInLine(world, slot, searchForward); break;
    case JTMB: target = FindTemplateInLine(world, slot, searchBackward); break;
    case CTM:
      PushValue(world, slot, static_cast<uint16_t>(ip));
      target = FindTemplateInLine(world, slot, searchBoth);
      break;
    case CTMF:
      PushValue(world, slot, static_cast<uint16_t>(ip));
      target = FindTemplateInLine(world, slot, searchForward);
      break;
    case CTMB:
      PushValue(world, slot, static_cast<uint16_t>(ip));
      target = FindTemplateInLine(world, slot, searchBackward);
      break;
  }

  world.counters.instructionCount = Wrapping32(world.counters.instructionCount, 1);
  // The first instruction adds 1 or 0 (sliceAgerMax 0), without a branch.
  AddAge(c, kFirst ? turn.firstInstructionAge : (k <= world.settings.sliceAgerMax ? 1 : 0));
  c.ip = static_cast<uint16_t>(WrapAddress(target + advance));
  if ((kFirst || k == 1) && !kColourByCaller) CountColour(world, c);
}

// An instruction whose error draw came up: the offset's sign is drawn, and the instruction runs
// with it. Out of line, so that the common path runs with e = 0 known and adds nothing of it.
template <bool kColourByCaller>
[[gnu::noinline]] void ExecuteErring(World& world, uint16_t slot, uint16_t k, uint16_t word, const TurnSettings& turn) {
  ExecuteDrawn<false, kColourByCaller>(world, slot, k, word, ErrorSign(world), turn);
}

// One instruction of the cell in slot, word being the pool word at its ip. Inlined into both
// callers below, so that the dispatch of a turn's first instruction starts from a word in a register.
template <bool kFirst, bool kColourByCaller, bool kPlainDraw = false>
[[gnu::always_inline]] inline void ExecuteWord(World& world, uint16_t slot, uint16_t k, uint16_t word,
                                               const TurnSettings& turn) {
  // A turn begins only for a live cell (ExecuteSlice), so its first instruction need not look.
  if (!kFirst && world.cells[slot].alive == 0) return;
  if (ErrorDrawn<kPlainDraw>(world, turn)) [[unlikely]] {
    ExecuteErring<kColourByCaller>(world, slot, k, word, turn);
    return;
  }
  ExecuteDrawn<kFirst, kColourByCaller>(world, slot, k, word, 0, turn);
}

// Kept out of line: ExecuteSlice calls it only for a slice's later instructions and when its word
// was not the one expected.
template <bool kColourByCaller, bool kPlainDraw = false>
[[gnu::noinline]] void ExecuteAt(World& world, uint16_t slot, uint16_t k, const TurnSettings& turn) {
  ExecuteWord<false, kColourByCaller, kPlainDraw>(world, slot, k,
                                                  static_cast<uint16_t>(PoolRead(world, world.cells[slot].ip)), turn);
}

}  // namespace

TurnSettings TurnSettingsOf(const World& world) {
  TurnSettings turn;
  const uint16_t n = static_cast<uint16_t>(world.settings.errorRate);
  turn.errorFreeAbove = n <= 1 ? ~uint32_t{0} : static_cast<uint32_t>(((uint64_t{1} << 32) + n - 1) / n - 1);
  turn.firstInstructionAge = world.settings.sliceAgerMax >= 1 ? 1 : 0;
  return turn;
}

// One instruction alone (the traced loop runs these) reads what it needs of the settings as it goes:
// a later instruction's age comes from sliceAgerMax, and the draw is made plainly.
void ExecuteInstruction(World& world, uint16_t slot, uint16_t k) { ExecuteAt<false, true>(world, slot, k, TurnSettings{}); }

// The dispatch of an instruction waits on the chain record -> ip -> pool word -> opcode, and the
// branch it takes is mispredicted more often than not (cells sit at unrelated points of their
// code). With the word read ahead of time, the dispatch can go as soon as the instruction is
// fetched; the word read now only confirms it, by a branch that is nearly always right.
template <bool kColourByCaller>
void ExecuteSlice(World& world, uint16_t slot, uint32_t slice, uint16_t expectedWord, const TurnSettings& turn) {
  if (static_cast<uint16_t>(PoolRead(world, world.cells[slot].ip)) == expectedWord) [[likely]] {
    ExecuteWord<true, kColourByCaller>(world, slot, 1, expectedWord, turn);
  } else {
    ExecuteAt<kColourByCaller>(world, slot, 1, turn);
  }
  for (uint32_t k = 2; k <= slice; ++k) [[unlikely]] ExecuteAt<kColourByCaller>(world, slot, static_cast<uint16_t>(k), turn);
}
template void ExecuteSlice<false>(World&, uint16_t, uint32_t, uint16_t, const TurnSettings&);
template void ExecuteSlice<true>(World&, uint16_t, uint32_t, uint16_t, const TurnSettings&);

}  // namespace poolsim::engine
