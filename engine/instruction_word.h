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
// The word of an opcode (or any high byte) and two register field values: value r mod 4 selects
// register r, so DX is 0.
constexpr uint16_t MakeWord(int opcode, int first, int second) {
  return static_cast<uint16_t>(opcode << opcodeShift | first << firstFieldShift | second << secondFieldShift);
}

// The single source of the opcodes, in opcode order: the enum's name and the opcode's OpcodeInfo.
// The enum and opcodeTable below are both made from it, so that they cannot fall out of step.
#define POOLSIM_OPCODES(X)                                                                          \
  X(NOP, "NOP", 0, "nothing")                                                                       \
  X(MOV, "MOV", 2, "first := second + e")                                                           \
  X(MOV_AT, "MOV@", 2, "pool[start + first] := pool[start + second], with copy errors when e != 0") \
  X(INC, "INC", 1, "second := second + 1 + e")                                                      \
  X(DEC, "DEC", 1, "second := second - 1 + e")                                                      \
  X(SHL, "SHL", 1, "second shifted left by 1 + e bits, or by 1 bit plus e (coin drawn every time)") \
  X(SHR, "SHR", 1, "as SHL with a logical right shift")                                             \
  X(ROL, "ROL", 1, "second rotated left by one bit")                                                \
  X(ROR, "ROR", 1, "second rotated right by one bit")                                               \
  X(OR1, "OR1", 1, "second := second OR (1 + e)")                                                   \
  X(ADD, "ADD", 2, "first := first + second + e")                                                   \
  X(SUB, "SUB", 2, "first := first - second + e")                                                   \
  X(GET, "GET", 1, "ask for a daughter area of second words; second := its offset, 32767 if none")  \
  X(SPAWN, "SPAWN", 0, "divide: the daughter area becomes a new cell")                              \
  X(JMP, "JMP", 1, "ip := ip + second + e")                                                         \
  X(JMPF, "JMPF", 1, "ip := ip + second + e")                                                       \
  X(JMPB, "JMPB", 1, "ip := ip - second + e")                                                       \
  X(CALL, "CALL", 1, "push ip; ip := ip + second + e")                                              \
  X(CALLF, "CALLF", 1, "push ip; ip := ip + second + e")                                            \
  X(CALLB, "CALLB", 1, "push ip; ip := ip - second + e")                                            \
  X(ADDR, "ADDR", 2, "first := offset of the nearest matching TEMP, both ways")                     \
  X(ADDRF, "ADDRF", 2, "first := offset of the nearest matching TEMP ahead")                        \
  X(ADDRB, "ADDRB", 2, "first := offset of the nearest matching TEMP behind")                       \
  X(RET, "RET", 0, "ip := pop + e, continue after it")                                              \
  X(NOPA0, "NOPA0", 0, "nothing")                                                                   \
  X(NOPA1, "NOPA1", 0, "nothing")                                                                   \
  X(NOPB0, "NOPB0", 0, "nothing")                                                                   \
  X(NOPB1, "NOPB1", 0, "nothing")                                                                   \
  X(IFE, "IFE", 2, "skip the next word unless first = second + e")                                  \
  X(IFNE, "IFNE", 2, "skip the next word unless first != second + e")                               \
  X(IFGR, "IFGR", 2, "skip the next word unless first > second + e")                                \
  X(IFLS, "IFLS", 2, "skip the next word unless first < second + e")                                \
  X(PUSH, "PUSH", 1, "push second + e")                                                             \
  X(POP, "POP", 1, "second := pop + e")                                                             \
  X(JTM, "JTM", 2, "continue after the nearest matching TEMP, both ways")                           \
  X(JTMF, "JTMF", 2, "continue after the nearest matching TEMP ahead")                              \
  X(JTMB, "JTMB", 2, "continue after the nearest matching TEMP behind")                             \
  X(CTM, "CTM", 2, "push ip; continue after the nearest matching TEMP, both ways")                  \
  X(CTMF, "CTMF", 2, "push ip; continue after the nearest matching TEMP ahead")                     \
  X(CTMB, "CTMB", 2, "push ip; continue after the nearest matching TEMP behind")                    \
  X(TEMP, "TEMP", 2, "nothing; the template word that the searches look for")                       \
  X(UNNAMED41, "NOP", 0, "nothing (opcode 41 has no mnemonic of its own and shows as NOP)")

enum Opcode : uint8_t {
#define POOLSIM_OPCODE_NAME(name, mnemonic, operands, meaning) name,
  POOLSIM_OPCODES(POOLSIM_OPCODE_NAME)
#undef POOLSIM_OPCODE_NAME
};

struct OpcodeInfo {
  std::string_view mnemonic;  // text form without register suffixes
  uint8_t operands;           // 2: first and second register; 1: second only; 0: none
  std::string_view meaning;   // one line, e = the error offset -1, 0 or +1
};

constexpr std::array<OpcodeInfo, opcodeCount> opcodeTable{{
#define POOLSIM_OPCODE_INFO(name, mnemonic, operands, meaning) {mnemonic, operands, meaning},
    POOLSIM_OPCODES(POOLSIM_OPCODE_INFO)
#undef POOLSIM_OPCODE_INFO
}};
static_assert(opcodeTable.size() == 42 && UNNAMED41 == 41, "41 named opcodes and opcode 41");

}  // namespace poolsim::engine
