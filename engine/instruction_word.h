// The instruction word and the opcode table.
//
//   bit 15            8 7     4 3     0
//      +---------------+-------+-------+
//      |  opcode byte  | first | second|
//      +---------------+-------+-------+
//
// The opcode is the high byte modulo 42, so every word decodes to one of opcodes 0..41. A register
// field n selects register number (n + 3) mod 4 + 1: 1 AX, 2 BX, 3 CX, 0 DX; only its two low bits
// matter.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace poolsim::engine {

constexpr int opcodeShift = 8;
constexpr int firstFieldShift = 4;
constexpr int secondFieldShift = 0;
constexpr uint16_t fieldMask = 0xF;
static_assert(opcodeShift == 8 && firstFieldShift + 4 == opcodeShift && secondFieldShift + 4 == firstFieldShift,
              "the three fields fill the 16-bit word");

constexpr int opcodeCount = 42;  // 41 named opcodes and the unnamed opcode 41

constexpr int OpcodeOf(uint16_t word) { return (word >> opcodeShift) % opcodeCount; }
constexpr int RegisterOfField(uint16_t field) { return (field + 3) % 4 + 1; }
constexpr int FirstRegister(uint16_t word) { return RegisterOfField((word >> firstFieldShift) & fieldMask); }
constexpr int SecondRegister(uint16_t word) { return RegisterOfField((word >> secondFieldShift) & fieldMask); }

enum Opcode : uint8_t {
  NOP, MOV, MOV_AT, INC, DEC, SHL, SHR, ROL, ROR, OR1, ADD, SUB, GET, SPAWN,
  JMP, JMPF, JMPB, CALL, CALLF, CALLB, ADDR, ADDRF, ADDRB, RET,
  NOPA0, NOPA1, NOPB0, NOPB1, IFE, IFNE, IFGR, IFLS, PUSH, POP,
  JTM, JTMF, JTMB, CTM, CTMF, CTMB, TEMP, UNNAMED41,
};

struct OpcodeInfo {
  std::string_view mnemonic;  // text form without register suffixes
  uint8_t operands;           // 2: first and second register; 1: second only; 0: none
  std::string_view meaning;   // one line, e = the error offset -1, 0 or +1
};

// The single source of the mnemonics, their operand forms and meanings.
constexpr std::array<OpcodeInfo, opcodeCount> opcodeTable{{
    {"NOP", 0, "nothing"},
    {"MOV", 2, "first := second + e"},
    {"MOV@", 2, "pool[start + first] := pool[start + second], with copy errors when e != 0"},
    {"INC", 1, "second := second + 1 + e"},
    {"DEC", 1, "second := second - 1 + e"},
    {"SHL", 1, "second shifted left by 1 + e bits, or by 1 bit plus e (coin drawn every time)"},
    {"SHR", 1, "as SHL with a logical right shift"},
    {"ROL", 1, "second rotated left by one bit"},
    {"ROR", 1, "second rotated right by one bit"},
    {"OR1", 1, "second := second OR (1 + e)"},
    {"ADD", 2, "first := first + second + e"},
    {"SUB", 2, "first := first - second + e"},
    {"GET", 1, "ask for a daughter area of second words; second := its offset, 32767 if none"},
    {"SPAWN", 0, "divide: the daughter area becomes a new cell"},
    {"JMP", 1, "ip := ip + second + e"},
    {"JMPF", 1, "ip := ip + second + e"},
    {"JMPB", 1, "ip := ip - second + e"},
    {"CALL", 1, "push ip; ip := ip + second + e"},
    {"CALLF", 1, "push ip; ip := ip + second + e"},
    {"CALLB", 1, "push ip; ip := ip - second + e"},
    {"ADDR", 2, "first := offset of the nearest matching TEMP, both ways"},
    {"ADDRF", 2, "first := offset of the nearest matching TEMP ahead"},
    {"ADDRB", 2, "first := offset of the nearest matching TEMP behind"},
    {"RET", 0, "ip := pop + e, continue after it"},
    {"NOPA0", 0, "nothing"},
    {"NOPA1", 0, "nothing"},
    {"NOPB0", 0, "nothing"},
    {"NOPB1", 0, "nothing"},
    {"IFE", 2, "skip the next word unless first = second + e"},
    {"IFNE", 2, "skip the next word unless first != second + e"},
    {"IFGR", 2, "skip the next word unless first > second + e"},
    {"IFLS", 2, "skip the next word unless first < second + e"},
    {"PUSH", 1, "push second + e"},
    {"POP", 1, "second := pop + e"},
    {"JTM", 2, "continue after the nearest matching TEMP, both ways"},
    {"JTMF", 2, "continue after the nearest matching TEMP ahead"},
    {"JTMB", 2, "continue after the nearest matching TEMP behind"},
    {"CTM", 2, "push ip; continue after the nearest matching TEMP, both ways"},
    {"CTMF", 2, "push ip; continue after the nearest matching TEMP ahead"},
    {"CTMB", 2, "push ip; continue after the nearest matching TEMP behind"},
    {"TEMP", 2, "nothing; the template word that the searches look for"},
    {"NOP", 0, "nothing (opcode 41 has no mnemonic of its own and shows as NOP)"},
}};
static_assert(opcodeTable.size() == 42 && UNNAMED41 == 41, "41 named opcodes and opcode 41");

}  // namespace poolsim::engine
