#include "engine/execute.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "engine/cycle.h"
#include "engine/instruction_word.h"
#include "engine/pool.h"
#include "engine/random.h"

namespace poolsim::engine {
namespace {

// Register field values of the instruction word.
constexpr int fieldDX = 0, fieldAX = 1, fieldBX = 2, fieldCX = 3;

// Short for the word encoder in the many rows below.
constexpr auto& Word = MakeWord;

// One expected draw: Random(n) gives value; anyValue leaves the value open.
constexpr uint16_t anyValue = 0xFFFF;
// Both members matter when a starting state is searched for, but a replay uses only n, because the
// state after a draw follows from the generator and not from the value hoped for.
struct Draw {
  uint16_t n;
  uint16_t value;
};
using Draws = std::vector<Draw>;

// Joins draw lists in the order they must happen, so e0 + Draws{{2, 0}} is the error draw followed
// by one more. The left operand is taken by value, which leaves shared constants such as e0
// unchanged.
Draws operator+(Draws a, const Draws& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The error draw with errorRate 2: Random(2) = 0 means an error, then Random(3) until not 1.
const Draws e0 = {{2, 1}};
// The error e is the second draw minus 1, so 2 gives +1 and 0 gives -1. A 1 would mean e = 0 and
// is drawn again, as the case with {3, 1}, {3, 0} in RegisterInstructions shows.
const Draws ePlus = {{2, 0}, {3, 2}};
const Draws eMinus = {{2, 0}, {3, 0}};

// What a list of draws leads to from a known state: the values obtained, including those a test
// left open, and the generator state that an instruction making the same draws must leave behind.
struct Replay {
  std::vector<uint16_t> values;
  uint32_t stateAfter = 0;
};

// Uses a world of its own, so the world under test is not advanced. Only the n of each draw is
// used; its expected value is ignored here.
Replay ReplayDraws(uint32_t state, const Draws& draws) {
  auto scratch = std::make_unique<World>();
  scratch->randomState = state;
  Replay replay;
  for (const Draw& draw : draws) replay.values.push_back(Random(*scratch, draw.n));
  replay.stateAfter = scratch->randomState;
  return replay;
}

// A random state from which the next draws give the listed values.
uint32_t StateGiving(const Draws& draws) {
  auto scratch = std::make_unique<World>();
  // Tries states upward from 1 and returns the first that fits, so a given list leads to the same
  // state in every run. Each fixed value makes a fit rarer: by plain odds, ePlus followed by an
  // 8-way and three 3-way draws fits about one state in 2 * 3 * 8 * 27 = 1296. Long lists
  // therefore cost test time.
  for (uint32_t state = 1; state < 200'000'000u; ++state) {
    scratch->randomState = state;
    bool fits = true;
    for (const Draw& draw : draws) {
      // The draw is made even when its value is open, because it moves the state on which the
      // later draws depend.
      const uint16_t value = Random(*scratch, draw.n);
      if (draw.value != anyValue && value != draw.value) {
        fits = false;
        break;
      }
    }
    if (fits) return state;
  }
  // This failure does not stop the test: the caller goes on with state 0, so later mismatches in
  // the same case may be mere consequences.
  ADD_FAILURE() << "no random state gives the wanted draws";
  return 0;
}

// A world with one live cell in slot 1, errorRate 2 so that each case picks its error by the
// random state it starts from.
struct Cpu {
  std::unique_ptr<World> world = std::make_unique<World>();

  // By default the genome is [1000, 1100) and the ip lies inside it, so the two draws for running
  // extern code are not made. A test that puts the ip outside both of the cell's areas must list
  // those draws too.
  explicit Cpu(uint16_t start = 1000, uint16_t length = 100, uint16_t ip = 1010) {
    world->settings.errorRate = 2;
    Cell& c = cell();
    c.alive = 1;
    c.start = start;
    c.length = length;
    c.ip = ip;
    // Colour 2 is counted in colourCount[1], since the counters start at colour 1.
    c.color = 2;
  }

  Cell& cell() { return world->cells[1]; }

  // Executes word at the ip, starting from a state that gives the listed draws, and checks that
  // exactly those draws were made (a missing, extra or reordered draw leaves another state).
  std::vector<uint16_t> Run(uint16_t word, const Draws& draws, uint16_t k = 1) {
    // Overwrites the pool word at the current ip, so a test that compares the whole pool must
    // expect the instruction there. The ip has to be a valid pool index.
    world->pool[cell().ip] = static_cast<int16_t>(word);
    const uint32_t state = StateGiving(draws);
    world->randomState = state;
    // k is the position of the instruction within the cell's slice, counted from 1. It decides
    // whether population and colour are counted and whether the slice ages the cell.
    ExecuteInstruction(*world, 1, k);
    const Replay replay = ReplayDraws(state, draws);
    EXPECT_EQ(world->randomState, replay.stateAfter) << "the instruction drew other numbers";
    // The replayed values let a test check a result that depends on a draw it left open with
    // anyValue.
    return replay.values;
  }
};

using Registers = std::array<int16_t, 4>;  // AX, BX, CX, DX
// Four different values, so that reading or writing the wrong register shows up in the result.
constexpr Registers tenToForty = {10, 20, 30, 40};

// One row of the register table. advance is the distance the ip moves: 1 normally, 2 when a
// condition fails and the following word is skipped.
struct RegisterCase {
  std::string name;
  uint16_t word;
  Draws draws;
  Registers before;
  Registers after;
  int advance;
};

// Shows where e enters each instruction. Moves and arithmetic add it to the result: SUB with e =
// +1 gives 10 - 20 + 1 = -9. INC and OR1 use 1 + e as their operand, so OR1 with e = +1 turns 0x10
// into 0x12. Conditions compare the first register with the second plus e, wrapped to 16 signed
// bits: 32767 + 1 becomes -32768, so IFE then holds against -32768.
TEST(ExecuteInstruction, RegisterInstructions) {
  // clang-format off
  const std::vector<RegisterCase> cases = {
      {"MOV AX,BX", Word(MOV, fieldAX, fieldBX), e0, tenToForty, {20, 20, 30, 40}, 1},
      {"MOV plus one", Word(MOV, fieldAX, fieldBX), ePlus, tenToForty, {21, 20, 30, 40}, 1},
      {"MOV minus one after a redrawn middle value", Word(MOV, fieldAX, fieldBX), {{2, 0}, {3, 1}, {3, 0}}, tenToForty,
       {19, 20, 30, 40}, 1},
      {"low byte 0x00 is DX,DX", 0x0100, ePlus, tenToForty, {10, 20, 30, 41}, 1},
      {"low byte 0x12 is AX,BX", 0x0112, e0, tenToForty, {20, 20, 30, 40}, 1},
      {"field bits 2-3 and 6-7 do not matter", 0x01DE, e0, tenToForty, {20, 20, 30, 40}, 1},
      {"MOV CX,DX", Word(MOV, fieldCX, fieldDX), e0, tenToForty, {10, 20, 40, 40}, 1},
      {"high byte 42 is NOP", 0x2A12, ePlus, tenToForty, tenToForty, 1},
      {"high byte 41 does nothing", 0x2912, ePlus, tenToForty, tenToForty, 1},
      {"high byte 82 is TEMP", 0x5212, ePlus, tenToForty, tenToForty, 1},
      {"NOP", Word(NOP, fieldAX, fieldBX), eMinus, tenToForty, tenToForty, 1},
      {"NOPA0", Word(NOPA0, fieldAX, fieldBX), ePlus, tenToForty, tenToForty, 1},
      {"NOPA1", Word(NOPA1, fieldAX, fieldBX), ePlus, tenToForty, tenToForty, 1},
      {"NOPB0", Word(NOPB0, fieldAX, fieldBX), ePlus, tenToForty, tenToForty, 1},
      {"NOPB1", Word(NOPB1, fieldAX, fieldBX), ePlus, tenToForty, tenToForty, 1},
      {"TEMP", Word(TEMP, fieldAX, fieldBX), ePlus, tenToForty, tenToForty, 1},
      {"INC", Word(INC, fieldAX, fieldCX), e0, tenToForty, {10, 20, 31, 40}, 1},
      {"INC with e -1 adds 0", Word(INC, fieldAX, fieldCX), eMinus, tenToForty, {10, 20, 30, 40}, 1},
      {"INC with e +1 adds 2", Word(INC, fieldAX, fieldCX), ePlus, tenToForty, {10, 20, 32, 40}, 1},
      {"INC wraps", Word(INC, fieldAX, fieldCX), e0, {0, 0, 32767, 0}, {0, 0, -32768, 0}, 1},
      {"DEC", Word(DEC, fieldDX, fieldBX), e0, tenToForty, {10, 19, 30, 40}, 1},
      {"DEC plus one changes nothing", Word(DEC, fieldDX, fieldBX), ePlus, {0, -32768, 0, 0}, {0, -32768, 0, 0}, 1},
      {"DEC wraps downward", Word(DEC, fieldDX, fieldBX), e0, {0, -32768, 0, 0}, {0, 32767, 0, 0}, 1},
      {"SHL by one bit", Word(SHL, fieldDX, fieldAX), e0 + Draws{{2, 0}}, {0x4001, 0, 0, 0},
       {static_cast<int16_t>(0x8002), 0, 0, 0}, 1},
      {"SHL by two bits", Word(SHL, fieldDX, fieldAX), ePlus + Draws{{2, 0}}, {0x4001, 0, 0, 0}, {0x0004, 0, 0, 0}, 1},
      {"SHL by no bit", Word(SHL, fieldDX, fieldAX), eMinus + Draws{{2, 0}}, {0x4001, 0, 0, 0}, {0x4001, 0, 0, 0}, 1},
      {"SHL by one bit, plus one", Word(SHL, fieldDX, fieldAX), ePlus + Draws{{2, 1}}, {0x4001, 0, 0, 0},
       {static_cast<int16_t>(0x8003), 0, 0, 0}, 1},
      {"SHL by one bit, minus one", Word(SHL, fieldDX, fieldAX), eMinus + Draws{{2, 1}}, {0x4001, 0, 0, 0},
       {static_cast<int16_t>(0x8001), 0, 0, 0}, 1},
      {"SHR is logical", Word(SHR, fieldDX, fieldAX), e0 + Draws{{2, 0}}, {-2, 0, 0, 0}, {0x7FFF, 0, 0, 0}, 1},
      {"SHR coin 1 without error", Word(SHR, fieldDX, fieldAX), e0 + Draws{{2, 1}}, {-2, 0, 0, 0}, {0x7FFF, 0, 0, 0},
       1},
      {"SHR by two bits", Word(SHR, fieldDX, fieldAX), ePlus + Draws{{2, 0}}, {-2, 0, 0, 0}, {0x3FFF, 0, 0, 0}, 1},
      {"SHR by one bit, minus one", Word(SHR, fieldDX, fieldAX), eMinus + Draws{{2, 1}}, {-2, 0, 0, 0},
       {0x7FFE, 0, 0, 0}, 1},
      {"ROL carries bit 15 to bit 0, error or not", Word(ROL, fieldDX, fieldAX), ePlus,
       {static_cast<int16_t>(0x8000), 0, 0, 0}, {0x0001, 0, 0, 0}, 1},
      {"ROL", Word(ROL, fieldDX, fieldAX), e0, {0x4001, 0, 0, 0}, {static_cast<int16_t>(0x8002), 0, 0, 0}, 1},
      {"ROR carries bit 0 to bit 15, error or not", Word(ROR, fieldDX, fieldAX), eMinus, {0x0001, 0, 0, 0},
       {static_cast<int16_t>(0x8000), 0, 0, 0}, 1},
      {"OR1", Word(OR1, fieldDX, fieldBX), e0, {0, 0x10, 0, 0}, {0, 0x11, 0, 0}, 1},
      {"OR1 with e -1 changes nothing", Word(OR1, fieldDX, fieldBX), eMinus, {0, 0x10, 0, 0}, {0, 0x10, 0, 0}, 1},
      {"OR1 with e +1 sets bit 1", Word(OR1, fieldDX, fieldBX), ePlus, {0, 0x10, 0, 0}, {0, 0x12, 0, 0}, 1},
      {"ADD", Word(ADD, fieldAX, fieldBX), e0, tenToForty, {30, 20, 30, 40}, 1},
      {"ADD minus one", Word(ADD, fieldAX, fieldBX), eMinus, tenToForty, {29, 20, 30, 40}, 1},
      {"ADD wraps", Word(ADD, fieldAX, fieldBX), e0, {32767, 1, 0, 0}, {-32768, 1, 0, 0}, 1},
      {"SUB", Word(SUB, fieldAX, fieldBX), e0, tenToForty, {-10, 20, 30, 40}, 1},
      {"SUB plus one", Word(SUB, fieldAX, fieldBX), ePlus, tenToForty, {-9, 20, 30, 40}, 1},
      {"SUB wraps", Word(SUB, fieldAX, fieldBX), e0, {-32768, 1, 0, 0}, {32767, 1, 0, 0}, 1},
      {"IFE holds", Word(IFE, fieldAX, fieldBX), e0, {5, 5, 0, 0}, {5, 5, 0, 0}, 1},
      {"IFE fails by the error", Word(IFE, fieldAX, fieldBX), ePlus, {5, 5, 0, 0}, {5, 5, 0, 0}, 2},
      {"IFE holds by the error", Word(IFE, fieldAX, fieldBX), eMinus, {4, 5, 0, 0}, {4, 5, 0, 0}, 1},
      {"IFE fails", Word(IFE, fieldAX, fieldBX), e0, {4, 5, 0, 0}, {4, 5, 0, 0}, 2},
      {"IFE compares the wrapped sum", Word(IFE, fieldAX, fieldBX), ePlus, {-32768, 32767, 0, 0}, {-32768, 32767, 0, 0},
       1},
      {"IFNE holds", Word(IFNE, fieldAX, fieldBX), e0, {4, 5, 0, 0}, {4, 5, 0, 0}, 1},
      {"IFNE fails", Word(IFNE, fieldAX, fieldBX), e0, {5, 5, 0, 0}, {5, 5, 0, 0}, 2},
      {"IFNE holds by the error", Word(IFNE, fieldAX, fieldBX), ePlus, {5, 5, 0, 0}, {5, 5, 0, 0}, 1},
      {"IFGR holds", Word(IFGR, fieldAX, fieldBX), e0, {5, 4, 0, 0}, {5, 4, 0, 0}, 1},
      {"IFGR fails by the error", Word(IFGR, fieldAX, fieldBX), ePlus, {5, 4, 0, 0}, {5, 4, 0, 0}, 2},
      {"IFGR is signed", Word(IFGR, fieldAX, fieldBX), e0, {-1, 1, 0, 0}, {-1, 1, 0, 0}, 2},
      {"IFGR of the wrapped sum", Word(IFGR, fieldAX, fieldBX), ePlus, {0, 32767, 0, 0}, {0, 32767, 0, 0}, 1},
      {"IFLS holds, signed", Word(IFLS, fieldAX, fieldBX), e0, {-1, 1, 0, 0}, {-1, 1, 0, 0}, 1},
      {"IFLS fails on equal", Word(IFLS, fieldAX, fieldBX), e0, {1, 1, 0, 0}, {1, 1, 0, 0}, 2},
      {"IFLS holds by the error", Word(IFLS, fieldAX, fieldBX), ePlus, {1, 1, 0, 0}, {1, 1, 0, 0}, 1},
  };
  // clang-format on
  for (const RegisterCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A new world for each row, so age, ip and instructionCount start from the same values and can
    // be checked as constants.
    Cpu cpu;
    cpu.cell().registers = c.before;
    cpu.Run(c.word, c.draws);
    EXPECT_EQ(cpu.cell().registers, c.after);
    EXPECT_EQ(cpu.cell().ip, 1010 + c.advance);
    EXPECT_EQ(cpu.cell().age, 1);  // the slice's first instruction
    EXPECT_EQ(cpu.cell().sp, 0);
    EXPECT_EQ(cpu.world->counters.instructionCount, 1);
  }
}

// errorRate 0 and 1 make every execution an error of -1 or +1.
TEST(ExecuteInstruction, ErrorRateZeroOrOneErrsEveryTime) {
  for (int16_t rate : {0, 1}) {
    SCOPED_TRACE(rate);
    // The genome starts at address 0 and holds the ip, so no extern-code draws mix with the error
    // draws.
    Cpu cpu(0, 1000, 0);
    cpu.world->settings.errorRate = rate;
    // A fixed starting state makes the counts below the same in every run.
    cpu.world->randomState = 12345;
    // Indexed by the amount INC added. With e = -1 or +1, 1 + e is 0 or 2, so entry 1 stays
    // unused.
    int seen[3] = {0, 0, 0};
    for (int i = 0; i < 200; ++i) {
      cpu.cell().ip = 0;
      cpu.world->pool[0] = static_cast<int16_t>(Word(INC, fieldDX, fieldAX));
      const int16_t before = cpu.cell().registers[0];
      // Called directly instead of through Run, which would search for a new state each time; here
      // the generator must run on so that both signs appear. The ip is put back to 0 before each
      // call because INC moves it.
      ExecuteInstruction(*cpu.world, 1, 2);
      const int added = cpu.cell().registers[0] - before;
      ASSERT_TRUE(added == 0 || added == 2) << "INC added " << added;
      ++seen[added];
    }
    // With even odds each sign comes up about 100 times in 200. The limit of 50 only shows that
    // both occur in quantity, without depending on the exact sequence.
    EXPECT_GT(seen[0], 50);
    EXPECT_GT(seen[2], 50);
  }
}

// The cycle takes the error draw as one compare of the advanced state with a bound made once from
// errorRate: it must err exactly when Random(errorRate) gives 0, at the bound and next to it too.
TEST(TurnSettings, ErrorBoundAgreesWithTheDraw) {
  // The generator's multiplier is odd, so it has an inverse modulo 2^32 (Newton's iteration).
  uint32_t inverseMultiplier = 134775813u;
  for (int i = 0; i < 5; ++i) inverseMultiplier *= 2u - 134775813u * inverseMultiplier;
  ASSERT_EQ(inverseMultiplier * 134775813u, 1u);
  auto worldOwner = std::make_unique<World>();
  World& world = *worldOwner;
  std::mt19937 states(11);
  for (const int16_t rate : {0, 1, 2, 3, 7, 2500, 32767, -1, -2500}) {
    SCOPED_TRACE(rate);
    world.settings.errorRate = rate;
    const uint32_t bound = TurnSettingsOf(world).errorFreeAbove;
    std::vector<uint32_t> tried = {0, 1, bound, 0xFFFFFFFF, 0xFFFFFFFE};
    if (bound != 0xFFFFFFFF) tried.push_back(bound + 1);
    if (bound != 0) tried.push_back(bound - 1);
    for (int i = 0; i < 1000; ++i) tried.push_back(static_cast<uint32_t>(states()));
    for (const uint32_t advanced : tried) {
      world.randomState = (advanced - 1u) * inverseMultiplier;  // the state that steps to `advanced`
      const bool erring = Random(world, static_cast<uint16_t>(rate)) == 0;
      ASSERT_EQ(world.randomState, advanced);
      ASSERT_EQ(advanced <= bound, erring) << advanced;
    }
  }
}

// e is added on both ways through the stack: BX = 20 is pushed as 21 with e = +1, and popped into
// CX as 20 with e = -1. sp counts the values held, and the first one lies in stack[0].
TEST(ExecuteInstruction, StackInstructions) {
  Cpu cpu;
  cpu.cell().registers = tenToForty;
  cpu.Run(Word(PUSH, fieldDX, fieldBX), ePlus);
  EXPECT_EQ(cpu.cell().sp, 1);
  EXPECT_EQ(cpu.cell().stack[0], 21);

  cpu.Run(Word(POP, fieldDX, fieldCX), eMinus, 2);
  EXPECT_EQ(cpu.cell().sp, 0);
  EXPECT_EQ(cpu.cell().registers[2], 20);
  EXPECT_EQ(cpu.cell().age, 2);

  // Empty: the pop ages the cell and gives 0, to which e is added.
  cpu.Run(Word(POP, fieldDX, fieldCX), eMinus, 3);
  EXPECT_EQ(cpu.cell().sp, 0);
  EXPECT_EQ(cpu.cell().registers[2], -1);
  // Two more than before: one for the slice and one for popping an empty stack.
  EXPECT_EQ(cpu.cell().age, 4);
}

// The stack holds ten values. A push onto a full stack must leave both sp and the contents alone
// and cost the cell one year of age.
TEST(ExecuteInstruction, EleventhPushIsLostAndAges) {
  Cpu cpu;
  cpu.cell().registers = tenToForty;
  for (int i = 0; i < 10; ++i) {
    cpu.Run(Word(PUSH, fieldDX, fieldAX), e0, 300);
    // AX grows after each push, so the stack holds 10 to 19 and AX is 20 at the end. An eleventh
    // push that overwrote an entry would therefore be visible.
    cpu.cell().registers[0] = static_cast<int16_t>(cpu.cell().registers[0] + 1);
  }
  // A copy taken before the eleventh push, to compare all ten entries afterwards.
  const auto stack = cpu.cell().stack;
  EXPECT_EQ(stack[9], 19);
  EXPECT_EQ(cpu.cell().age, 0);  // k = 300 lies beyond the slice ageing

  cpu.Run(Word(PUSH, fieldDX, fieldAX), e0, 300);
  EXPECT_EQ(cpu.cell().sp, 10);
  EXPECT_EQ(cpu.cell().stack, stack);
  EXPECT_EQ(cpu.cell().age, 1);
}

// 0xFFFF is -1 as a signed 16-bit word, so a sign-extended result would not compare equal. The age
// stays 0 because the helpers are called without a slice, and neither an empty nor a full stack is
// met.
TEST(PopValue, GivesTheWordUnsigned) {
  Cpu cpu;
  PushValue(*cpu.world, 1, 0xFFFF);
  EXPECT_EQ(PopValue(*cpu.world, 1), 0xFFFF);
  EXPECT_EQ(cpu.cell().age, 0);
}

// A record read from a file may hold any stack pointer; no value may reach outside the stack.
TEST(PushValue, StackPointerOutsideTheStackStaysSafe) {
  Cpu cpu;
  // A negative sp counts as an empty stack: the push lands in stack[0] and leaves sp at 1, while
  // the pop below gives 0 and ages the cell.
  cpu.cell().sp = -3;
  PushValue(*cpu.world, 1, 77);
  EXPECT_EQ(cpu.cell().sp, 1);
  EXPECT_EQ(cpu.cell().stack[0], 77);

  cpu.cell().sp = -3;
  EXPECT_EQ(PopValue(*cpu.world, 1), 0);
  EXPECT_EQ(cpu.cell().age, 1);

  // An sp above 10 counts as a full stack: the push is lost and ages the cell, and the pop then
  // takes the tenth value, stack[9], and leaves sp at 9.
  cpu.cell().sp = 12;
  cpu.cell().stack[9] = 99;
  PushValue(*cpu.world, 1, 5);
  EXPECT_EQ(cpu.cell().age, 2);
  EXPECT_EQ(PopValue(*cpu.world, 1), 99);
  EXPECT_EQ(cpu.cell().sp, 9);
}

// INC AX is waiting at the ip, so executing it would change a register, the ip and the counters.
// The cell is compared in its encoded form, which covers all recorded fields at once.
TEST(ExecuteInstruction, DeadCellChangesNothing) {
  Cpu cpu;
  cpu.cell().alive = 0;
  cpu.world->pool[1010] = static_cast<int16_t>(Word(INC, fieldDX, fieldAX));
  cpu.world->randomState = 99;
  std::array<uint8_t, cellRecordBytes> before{}, after{};
  EncodeCell(cpu.cell(), before.data());

  ExecuteInstruction(*cpu.world, 1, 1);

  EncodeCell(cpu.cell(), after.data());
  EXPECT_EQ(after, before);
  EXPECT_EQ(cpu.world->randomState, 99u);
  EXPECT_EQ(cpu.world->counters.instructionCount, 0);
  // The test never sets population, so this is the value the new world began with.
  EXPECT_EQ(cpu.world->counters.population, 1);
  EXPECT_EQ(cpu.world->counters.colourCount, (std::array<int16_t, 7>{}));
}

// A live cell that lost its genome dies at once but still finishes the instruction in hand.
TEST(ExecuteInstruction, ZeroLengthCellIsKilledAndStillFinishes) {
  // A start with length 0 makes the genome [1000, 1000), which contains no address, not even the
  // ip.
  Cpu cpu(1000, 0, 1010);
  // Starts from 0, so the final 0 shows that the killed cell does not remain in the population,
  // although its colour was counted and its INC was carried out.
  cpu.world->counters.population = 0;
  // With no genome the ip lies outside the cell's areas: the extern-code draws are made.
  cpu.Run(Word(INC, fieldDX, fieldAX), e0 + Draws{{0, 0}, {0, 0}});
  EXPECT_EQ(cpu.cell().alive, 0);
  EXPECT_EQ(cpu.cell().registers[0], 1);
  EXPECT_EQ(cpu.cell().ip, 1011);
  EXPECT_EQ(cpu.world->counters.population, 0);
  EXPECT_EQ(cpu.world->counters.colourCount[1], 1);
  EXPECT_EQ(cpu.world->counters.instructionCount, 1);

  // A second call finds the cell dead, so neither the ip nor instructionCount moves again.
  ExecuteInstruction(*cpu.world, 1, 2);
  EXPECT_EQ(cpu.cell().ip, 1011);
  EXPECT_EQ(cpu.world->counters.instructionCount, 1);
}

// Both runs execute an instruction, but only the one with k = 1 counts the cell. Otherwise a cell
// would be counted once per instruction and not once per slice.
TEST(ExecuteInstruction, PopulationAndColourCountOnlyAtTheFirstInstruction) {
  Cpu cpu;
  cpu.world->counters.population = 0;
  cpu.Run(Word(NOP, fieldDX, fieldDX), e0, 1);
  cpu.Run(Word(NOP, fieldDX, fieldDX), e0, 2);
  EXPECT_EQ(cpu.world->counters.population, 1);
  EXPECT_EQ(cpu.world->counters.colourCount, (std::array<int16_t, 7>{0, 1, 0, 0, 0, 0, 0}));
  EXPECT_EQ(cpu.world->counters.instructionCount, 2);
}

// An instruction ages the cell by one as long as k is no greater than sliceAgerMax. The pair 256
// and 255 guards the width of the comparison: cut to 8 bits, 256 would become 0 and would wrongly
// age the cell.
TEST(ExecuteInstruction, SliceAgeing) {
  const struct {
    uint16_t k;
    uint8_t sliceAgerMax;
    int32_t age;
  } cases[] = {{1, 0, 0}, {1, 1, 1}, {2, 1, 0}, {255, 255, 1}, {256, 255, 0}};
  for (const auto& c : cases) {
    // The braces turn the 8-bit setting into an int, since a uint8_t would be streamed as a
    // character.
    SCOPED_TRACE(testing::Message() << "k " << c.k << " sliceAgerMax " << int{c.sliceAgerMax});
    Cpu cpu;
    cpu.world->settings.sliceAgerMax = c.sliceAgerMax;
    cpu.Run(Word(NOP, fieldDX, fieldDX), e0, c.k);
    EXPECT_EQ(cpu.cell().age, c.age);
  }
}

TEST(ExecuteInstruction, LongSliceAgesByTheSliceAgerLimit) {
  Cpu cpu(0, 400, 0);
  cpu.world->settings.errorRate = 32767;
  // Runs the words the pool starts with. The expected ip of 300 means that each of the 300 steps
  // moves on by exactly one word, and the age of 255 means that steps 256 to 300 added nothing.
  for (uint16_t k = 1; k <= 300; ++k) ExecuteInstruction(*cpu.world, 1, k);
  EXPECT_EQ(cpu.cell().age, 255);
  EXPECT_EQ(cpu.cell().ip, 300);
}

TEST(ExecuteInstruction, IpWrapsFromTheLastWordToTheFirst) {
  // The genome is the last 100 words of the pool, [31900, 32000), so the next ip is 32000, which
  // wraps to 0.
  Cpu cpu(31900, 100, 31999);
  cpu.Run(Word(NOP, fieldDX, fieldDX), e0);
  EXPECT_EQ(cpu.cell().ip, 0);
}

// Mode 1 counts the cell under its own colour: colour 4 goes to entry 3. Mode 2 compares the
// length with the first six thresholds and counts every match; only without a match does it count
// the seventh entry, White. The length 65535 must not match a threshold of -1, although both have
// the same 16 bits.
TEST(ExecuteInstruction, ColourCount) {
  const struct {
    std::string name;
    uint8_t colorMode;
    uint8_t color;
    uint16_t length;
    std::array<int16_t, 7> sizeThreshold;
    std::array<int16_t, 7> counted;
    // clang-format off
  } cases[] = {
      {"by strain", 1, 4, 80, {}, {0, 0, 0, 1, 0, 0, 0}},
      {"by size: every equal threshold", 2, 4, 80, {80, 0, 80, 0, 0, 0, 80}, {1, 0, 1, 0, 0, 0, 0}},
      {"by size: no threshold is White", 2, 4, 81, {80, 0, 80, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 1}},
      {"by size: entry 7 is not a threshold", 2, 4, 81, {0, 0, 0, 0, 0, 0, 81}, {0, 0, 0, 0, 0, 0, 1}},
      {"by size: a negative threshold never equals a length", 2, 4, 65535, {-1, 0, 0, 0, 0, 0, 0},
       {0, 0, 0, 0, 0, 0, 1}},
      {"other modes count nothing", 0, 4, 80, {}, {}},
      {"mode 3 counts nothing", 3, 4, 80, {}, {}},
      {"a colour byte outside 1..7 counts nothing", 1, 0, 80, {}, {}},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Cpu cpu(0, c.length, 10);
    cpu.cell().color = c.color;
    cpu.world->settings.colorMode = c.colorMode;
    cpu.world->settings.sizeThreshold = c.sizeThreshold;
    cpu.Run(Word(NOP, fieldDX, fieldDX), e0);
    EXPECT_EQ(cpu.world->counters.colourCount, c.counted);
  }
}

// The cell's genome is [1000, 1100); the daughter area [2000, 2000 + daughterLength).
TEST(ExecuteInstruction, ExternCodeBonus) {
  // Outside both areas two draws are made whatever the sign of the bonus. The first uses the bonus
  // read as unsigned, so -3 gives Random(65533), and the second uses its absolute value. A
  // positive bonus takes one year off when the first draw is 0; a negative one adds a year when
  // the second is 0. With bonus 3 and a hit the age is 1 - 1 = 0.
  const struct {
    std::string name;
    int16_t bonus;
    uint16_t ip;
    uint16_t daughterLength;
    Draws draws;  // after the error draw
    int32_t age;  // including the slice's ageing of 1
  } cases[] = {
      {"outside, bonus 1: younger", 1, 500, 10, {{1, 0}, {1, 0}}, 0},
      {"outside, bonus 3, no hit", 3, 500, 10, {{3, 1}, {3, anyValue}}, 1},
      {"outside, bonus 3, hit", 3, 500, 10, {{3, 0}, {3, anyValue}}, 0},
      {"outside, penalty 3, hit", -3, 500, 10, {{65533, anyValue}, {3, 0}}, 2},
      {"outside, penalty 3: a zero first draw does not reward", -3, 500, 10, {{65533, 0}, {3, 1}}, 1},
      {"outside, penalty -32768", -32768, 500, 10, {{32768, anyValue}, {32768, 0}}, 2},
      {"outside, bonus 0: both draws, no change", 0, 500, 10, {{0, 0}, {0, 0}}, 1},
      {"one past the genome is outside", 1, 1100, 10, {{1, 0}, {1, 0}}, 0},
      {"inside the genome: no draw", 1, 1010, 10, {}, 1},
      {"inside the daughter area: no draw", 1, 2009, 10, {}, 1},
      {"one past the daughter area is outside", 1, 2010, 10, {{1, 0}, {1, 0}}, 0},
      {"a daughter area of length 0 holds nothing", 1, 2000, 0, {{1, 0}, {1, 0}}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Cpu cpu(1000, 100, c.ip);
    // The area is half open: with length 10 it holds 2000 to 2009, and 2010 is already extern
    // code.
    cpu.cell().daughterStart = 2000;
    cpu.cell().daughterLength = c.daughterLength;
    cpu.world->settings.externCodeBonus = c.bonus;
    cpu.Run(Word(NOP, fieldDX, fieldDX), e0 + c.draws);
    EXPECT_EQ(cpu.cell().age, c.age);
  }
}

// The mark is replaced only by a larger offset, with the old mark read as signed. 0xFFFF counts as
// -1, so even offset 0 replaces it. An ip outside the genome never touches the mark.
TEST(ExecuteInstruction, IpMarkKeepsTheFurthestOffsetInTheGenome) {
  const struct {
    std::string name;
    uint16_t ip;
    uint16_t markBefore;
    uint16_t markAfter;
  } cases[] = {
      {"further: replaced by the offset", 1010, 5, 10},
      {"equal: kept", 1010, 10, 10},
      {"nearer: kept", 1010, 20, 20},
      {"the mark reads as signed", 1000, 0xFFFF, 0},
      {"a mark above 32767 is negative", 1003, 0x8000, 3},
      {"outside the genome: kept", 990, 0, 0},
      {"one past the genome: kept", 1100, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Cpu cpu(1000, 100, c.ip);
    // With bonus 0 the extern-code draws are Random(0) twice, which is what the rows outside the
    // genome list below.
    cpu.world->settings.externCodeBonus = 0;
    cpu.cell().ipMark = c.markBefore;
    const bool outside = c.ip < 1000 || c.ip >= 1100;
    cpu.Run(Word(NOP, fieldDX, fieldDX), outside ? e0 + Draws{{0, 0}, {0, 0}} : e0);
    EXPECT_EQ(cpu.cell().ipMark, c.markAfter);
  }
}

// The copying cell owns the genome [100, 120); source word 103 holds sourceWord.
struct CopyCase {
  std::string name;
  int16_t ax;               // target offset (first register)
  uint16_t daughterLength;  // of the area [90, 90 + daughterLength)
  uint16_t sourceWord;
  Draws draws;
  int32_t target;  // the pool word written, -1 when refused
  uint16_t written;
  int32_t age;
  bool mutant;
};

// Without an error the word is copied as it is. With one, of either sign, Random(8) picks the kind
// of damage: 1 changes all three fields, 2 and 3 only the register fields, and 4 to 7 flip one of
// bits 0 to 13. Field changes are draw minus 1, in the order second register, first register,
// opcode. For 0x1234 the draws 2, 0, 1 add 1, subtract 0x10 and add nothing: 0x1225.
TEST(ExecuteInstruction, CopyInstruction) {
  // clang-format off
  const std::vector<CopyCase> cases = {
      {"copies into the daughter area", -5, 10, 0x1234, e0, 95, 0x1234, 1, false},
      {"refused outside both areas", -5, 0, 0x1234, e0, -1, 0, 2, false},
      {"into the own genome: Mutant", 5, 0, 0x1234, e0, 105, 0x1234, 1, true},
      {"all three fields jitter", -5, 10, 0x1234, ePlus + Draws{{8, 1}, {3, 2}, {3, 0}, {3, 1}}, 95, 0x1225, 1, false},
      {"the opcode byte steps down", -5, 10, 0x0100, eMinus + Draws{{8, 1}, {3, 1}, {3, 1}, {3, 0}}, 95, 0x0000, 1,
       false},
      {"a borrow passes into the higher fields", -5, 10, 0x0100, ePlus + Draws{{8, 1}, {3, 0}, {3, 1}, {3, 1}}, 95,
       0x00FF, 1, false},
      {"the register fields jitter", -5, 10, 0x1234, ePlus + Draws{{8, 2}, {3, 0}, {3, 2}}, 95, 0x1243, 1, false},
      {"r = 3 is a register jitter too", -5, 10, 0x1234, ePlus + Draws{{8, 3}, {3, 2}, {3, 1}}, 95, 0x1235, 1, false},
      {"bit 13 flips", -5, 10, 0x1234, ePlus + Draws{{8, 4}, {14, 13}}, 95, 0x3234, 1, false},
      {"bit 0 flips", -5, 10, 0x1234, eMinus + Draws{{8, 7}, {14, 0}}, 95, 0x1235, 1, false},
      {"a copy error into the own genome is a write too", 5, 0, 0x1234, ePlus + Draws{{8, 5}, {14, 4}}, 105, 0x1224,
       1, true},
      {"a refused copy error still draws", -5, 0, 0x1234, ePlus + Draws{{8, 6}, {14, 2}}, -1, 0, 2, false},
  };
  // clang-format on
  for (const CopyCase& c : cases) {
    SCOPED_TRACE(c.name);
    Cpu cpu(100, 20, 110);
    cpu.cell().daughterStart = 90;
    cpu.cell().daughterLength = c.daughterLength;
    cpu.cell().registers = {c.ax, 3, 0, 0};
    cpu.world->pool[103] = static_cast<int16_t>(c.sourceWord);
    // A copy of the whole pool with only the permitted changes applied. Run plants the instruction
    // at 110, so that word has to be entered here as well; any stray write elsewhere then fails
    // the comparison.
    auto expected = cpu.world->pool;
    expected[110] = static_cast<int16_t>(Word(MOV_AT, fieldAX, fieldBX));
    if (c.target >= 0) expected[c.target] = static_cast<int16_t>(c.written);

    cpu.Run(Word(MOV_AT, fieldAX, fieldBX), c.draws);

    EXPECT_TRUE(cpu.world->pool == expected);
    EXPECT_EQ(cpu.cell().age, c.age);
    EXPECT_EQ(cpu.cell().flags, c.mutant ? flagMutant : 0);
    EXPECT_EQ(cpu.cell().ip, 111);
  }
}

TEST(ExecuteInstruction, CopyErrorCanWriteARandomWordWithoutReadingTheSource) {
  Cpu cpu(100, 20, 110);
  cpu.cell().daughterStart = 90;
  cpu.cell().daughterLength = 10;
  cpu.cell().registers = {-5, 3, 0, 0};
  cpu.world->pool[103] = 0x1234;
  // Here Random(8) gives 0, the kind of error that stores a fresh Random(65535) value. That value
  // is left open, so the stored word is compared with the last replayed draw.
  const std::vector<uint16_t> drawn = cpu.Run(Word(MOV_AT, fieldAX, fieldBX), ePlus + Draws{{8, 0}, {65535, anyValue}});
  EXPECT_EQ(static_cast<uint16_t>(cpu.world->pool[95]), drawn.back());
}

TEST(ExecuteInstruction, CopyAddressesWrapAroundThePool) {
  Cpu cpu(31990, 10, 31995);
  cpu.cell().daughterStart = 5;
  cpu.cell().daughterLength = 10;
  // The target is 31990 + 20 = 32010, which wraps to 10 and so lies in the daughter area [5, 15).
  // The age of 1 below shows that the wrapped address was not refused.
  cpu.cell().registers = {20, 0, 0, 0};
  cpu.world->pool[31990] = 0x4321;
  cpu.Run(Word(MOV_AT, fieldAX, fieldBX), e0);
  EXPECT_EQ(cpu.world->pool[10], 0x4321);
  EXPECT_EQ(cpu.cell().age, 1);
}

// The size asked for is BX + e * t, where t is Random(5) minus 2. With e = -1 and a draw of 0 this
// is 80 + (-1) * (-2) = 82. The draw for t is made without an error too, where it has no effect.
TEST(ExecuteInstruction, GetAsksForTheSecondRegisterMovedByTheError) {
  const struct {
    std::string name;
    Draws draws;
    uint16_t granted;
  } cases[] = {
      {"no error: the register as it is", e0 + Draws{{5, anyValue}}, 80},
      {"e +1 and draw 4: two more", ePlus + Draws{{5, 4}}, 82},
      {"e +1 and draw 2: unchanged", ePlus + Draws{{5, 2}}, 80},
      {"e -1 and draw 0: two more", eMinus + Draws{{5, 0}}, 82},
      {"e -1 and draw 3: one less", eMinus + Draws{{5, 3}}, 79},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Cpu cpu(1000, 80, 1010);
    // Matches the 80 words that the only cell owns.
    cpu.world->counters.memSpace = 80;
    cpu.world->counters.allocStart = 2000;
    cpu.cell().registers = {0, 80, 0, 0};
    cpu.Run(Word(GET, fieldDX, fieldBX), c.draws);
    EXPECT_EQ(cpu.cell().daughterStart, 2000);
    EXPECT_EQ(cpu.cell().daughterLength, c.granted);
    EXPECT_EQ(cpu.cell().registers[1], 1000);  // the area's offset from the cell's start
    EXPECT_EQ(cpu.cell().ip, 1011);
  }
}

// The daughter area becomes the genome of a new cell in slot 2, and the parent gives the area up:
// its daughterLength is 0 afterwards. The error draw is still made, so ePlus has to be listed
// although it changes nothing.
TEST(ExecuteInstruction, SpawnDividesAndIgnoresTheError) {
  Cpu cpu(1000, 10, 1005);
  cpu.cell().daughterStart = 3000;
  cpu.cell().daughterLength = 10;
  cpu.Run(Word(SPAWN, fieldAX, fieldBX), ePlus);
  EXPECT_EQ(cpu.world->counters.lastDaughterSlot, 2);
  EXPECT_EQ(cpu.world->cells[2].alive, 1);
  EXPECT_EQ(cpu.world->cells[2].start, 3000);
  EXPECT_EQ(cpu.world->cells[2].length, 10);
  EXPECT_EQ(cpu.cell().daughterLength, 0);
  EXPECT_EQ(cpu.cell().ip, 1006);
}

// The cell owns [0, 1000) and the whole pool is in reach of its ip.
struct JumpCase {
  std::string name;
  uint16_t ip;
  uint16_t word;  // second register BX
  int16_t bx;
  // From the bottom up, so the last entry is the one RET pops.
  std::vector<int16_t> stack;
  Draws draws;
  uint16_t ipAfter;
  std::vector<int16_t> stackAfter;
  int32_t age;
};

// Jump targets are the instruction's own address plus BX, or minus BX for the B forms, plus e,
// wrapped to the pool: 100 - 200 = -100 becomes 31900. For JMPB e is still added: 100 - 5 + 1 =
// 96. CALL pushes its own address, so RET adds 1 to get past it. The popped word is unsigned:
// 65535 + 1 + 1 = 65537 wraps twice to 1537.
TEST(ExecuteInstruction, JumpsCallsAndReturns) {
  // clang-format off
  const std::vector<JumpCase> cases = {
      {"JMP backward past address 0", 100, Word(JMP, fieldDX, fieldBX), -200, {}, e0, 31900, {}, 1},
      {"JMPF is JMP", 100, Word(JMPF, fieldDX, fieldBX), -200, {}, e0, 31900, {}, 1},
      {"JMPB subtracts", 100, Word(JMPB, fieldDX, fieldBX), -200, {}, e0, 300, {}, 1},
      {"JMP by 0 stays on itself", 100, Word(JMP, fieldDX, fieldBX), 0, {}, e0, 100, {}, 1},
      {"JMP plus one", 100, Word(JMP, fieldDX, fieldBX), 5, {}, ePlus, 106, {}, 1},
      {"JMPB plus one", 100, Word(JMPB, fieldDX, fieldBX), 5, {}, ePlus, 96, {}, 1},
      {"JMP ahead past the last word", 31990, Word(JMP, fieldDX, fieldBX), 40, {}, e0, 30, {}, 1},
      {"CALL pushes its own address", 500, Word(CALL, fieldDX, fieldBX), 40, {}, e0, 540, {500}, 1},
      {"CALLF is CALL", 500, Word(CALLF, fieldDX, fieldBX), 40, {}, e0, 540, {500}, 1},
      {"CALL minus one", 500, Word(CALL, fieldDX, fieldBX), 40, {}, eMinus, 539, {500}, 1},
      {"CALLB subtracts", 500, Word(CALLB, fieldDX, fieldBX), 40, {}, ePlus, 461, {500}, 1},
      {"CALL with a full stack still jumps and ages", 500, Word(CALL, fieldDX, fieldBX), 40,
       {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, e0, 540, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, 2},
      {"RET continues after the popped address", 540, Word(RET, fieldDX, fieldBX), 0, {7, 500}, e0, 501, {7}, 1},
      {"RET plus one", 540, Word(RET, fieldDX, fieldBX), 0, {500}, ePlus, 502, {}, 1},
      {"RET from 31999 wraps to 0", 540, Word(RET, fieldDX, fieldBX), 0, {31999}, e0, 0, {}, 1},
      {"RET reads the popped word unsigned", 540, Word(RET, fieldDX, fieldBX), 0, {-1}, ePlus, 1537, {}, 1},
      {"RET on an empty stack goes to 1 and ages", 540, Word(RET, fieldDX, fieldBX), 0, {}, e0, 1, {}, 2},
      {"RET on an empty stack, minus one", 540, Word(RET, fieldDX, fieldBX), 0, {}, eMinus, 0, {}, 2},
  };
  // clang-format on
  for (const JumpCase& c : cases) {
    SCOPED_TRACE(c.name);
    Cpu cpu(0, 1000, c.ip);
    cpu.cell().registers = {0, c.bx, 0, 0};
    for (size_t i = 0; i < c.stack.size(); ++i) cpu.cell().stack[i] = c.stack[i];
    cpu.cell().sp = static_cast<int16_t>(c.stack.size());
    // An ip from 1000 up lies outside the genome, so the extern-code draws follow the
    // instruction's error draw. Bonus 0 keeps them from changing the age.
    if (c.ip >= 1000) cpu.world->settings.externCodeBonus = 0;
    const Draws externDraws = c.ip >= 1000 ? Draws{{0, 0}, {0, 0}} : Draws{};

    cpu.Run(c.word, c.draws + externDraws);

    EXPECT_EQ(cpu.cell().ip, c.ipAfter);
    // Stops here if the depth is wrong, before single entries are compared.
    ASSERT_EQ(cpu.cell().sp, static_cast<int16_t>(c.stackAfter.size()));
    for (size_t i = 0; i < c.stackAfter.size(); ++i) EXPECT_EQ(cpu.cell().stack[i], c.stackAfter[i]);
    EXPECT_EQ(cpu.cell().age, c.age);
  }
}

// A search matches the whole template word, register fields included, so TEMP AX,AX and TEMP AX,BX
// are different targets.
constexpr uint16_t TEMP_AX_AX = Word(TEMP, fieldAX, fieldAX);
constexpr uint16_t TEMP_AX_BX = Word(TEMP, fieldAX, fieldBX);

// The cell owns [950, 1050) and executes at 1000.
struct AddressCase {
  std::string name;
  uint16_t word;
  // Pairs of pool address and word, planted before the run.
  std::vector<std::pair<int32_t, uint16_t>> templates;
  Draws draws;
  int16_t ax;
  int32_t age;
};

// The first register receives the template's offset from the cell's start plus e * t: 1010 - 950 =
// 60. t is Random(6) minus 2, and with an error a 0 is drawn again, so a draw of 5 gives t = 3 and
// 60 + 3 = 63. If no template is found, the instruction's own offset, 1000 - 950 = 50, takes its
// place and the cell ages by one more year.
TEST(ExecuteInstruction, AddressOfTemplates) {
  const Draws anyT = {{6, anyValue}};
  // clang-format off
  const std::vector<AddressCase> cases = {
      {"ADDR: the offset from the start", Word(ADDR, fieldAX, fieldAX), {{1010, TEMP_AX_AX}}, e0 + anyT, 60, 1},
      {"ADDR: e +1, t 3", Word(ADDR, fieldAX, fieldAX), {{1010, TEMP_AX_AX}}, ePlus + Draws{{6, 5}}, 63, 1},
      {"ADDR: t is redrawn from 0", Word(ADDR, fieldAX, fieldAX), {{1010, TEMP_AX_AX}},
       ePlus + Draws{{6, 2}, {6, 0}}, 58, 1},
      {"ADDR: e -1, t -2", Word(ADDR, fieldAX, fieldAX), {{1010, TEMP_AX_AX}}, eMinus + Draws{{6, 0}}, 62, 1},
      {"ADDR: e -1, t 1", Word(ADDR, fieldAX, fieldAX), {{1010, TEMP_AX_AX}}, eMinus + Draws{{6, 3}}, 59, 1},
      {"ADDR: a template below the start is negative", Word(ADDR, fieldAX, fieldAX), {{940, TEMP_AX_AX}}, e0 + anyT,
       -10, 1},
      {"ADDR both ways: the backward one at equal distance", Word(ADDR, fieldAX, fieldAX),
       {{990, TEMP_AX_AX}, {1010, TEMP_AX_AX}}, e0 + anyT, 40, 1},
      {"ADDRF: ahead only", Word(ADDRF, fieldAX, fieldAX), {{990, TEMP_AX_AX}, {1010, TEMP_AX_AX}}, e0 + anyT, 60, 1},
      {"ADDRB: behind only", Word(ADDRB, fieldAX, fieldAX), {{990, TEMP_AX_AX}, {1005, TEMP_AX_AX}}, e0 + anyT, 40, 1},
      {"ADDR AX,BX looks for TEMP AX,BX", Word(ADDR, fieldAX, fieldBX), {{1001, TEMP_AX_AX}, {1020, TEMP_AX_BX}},
       e0 + anyT, 70, 1},
      {"ADDR without a template: its own offset, and ages", Word(ADDR, fieldAX, fieldAX), {}, e0 + anyT, 50, 2},
      {"ADDR without a template, e +1, t 2", Word(ADDR, fieldAX, fieldAX), {}, ePlus + Draws{{6, 4}}, 52, 2},
  };
  // clang-format on
  for (const AddressCase& c : cases) {
    SCOPED_TRACE(c.name);
    Cpu cpu(950, 100, 1000);
    // AX starts at a value no row expects, so a missing write is noticed. BX must keep its 33 even
    // when it is named as the second register.
    cpu.cell().registers = {-7, 33, 0, 0};
    for (const auto& [address, word] : c.templates) cpu.world->pool[address] = static_cast<int16_t>(word);
    cpu.Run(c.word, c.draws);
    EXPECT_EQ(cpu.cell().registers, (Registers{c.ax, 33, 0, 0}));
    EXPECT_EQ(cpu.cell().age, c.age);
    EXPECT_EQ(cpu.cell().ip, 1001);
  }
}

// The cell owns [950, 1050) and executes at 1000; TEMP AX,AX behind and ahead where given.
TEST(ExecuteInstruction, TemplateJumpsAndCalls) {
  // The jump goes to the word after the template, 1010 + 1 = 1011, and e does not move it,
  // although its draw is made. Without a template the cell continues at 1001 and ages one more
  // year, and a call pushes its address all the same.
  const struct {
    std::string name;
    Opcode opcode;
    uint16_t behind;  // 0: none
    uint16_t ahead;   // 0: none
    Draws draws;
    uint16_t ipAfter;
    bool pushes;
    int32_t age;
  } cases[] = {
      {"JTM continues after the template", JTM, 0, 1010, e0, 1011, false, 1},
      {"JTM ignores the error", JTM, 0, 1010, ePlus, 1011, false, 1},
      {"JTM both ways: the backward one at equal distance", JTM, 990, 1010, eMinus, 991, false, 1},
      {"JTMF: ahead only", JTMF, 990, 1010, e0, 1011, false, 1},
      {"JTMB: behind only", JTMB, 990, 1005, e0, 991, false, 1},
      {"JTM without a template goes on after itself and ages", JTM, 0, 0, e0, 1001, false, 2},
      {"CTM pushes its own address", CTM, 0, 1010, ePlus, 1011, true, 1},
      {"CTMF: ahead only", CTMF, 990, 1010, e0, 1011, true, 1},
      {"CTMB: behind only", CTMB, 990, 1005, e0, 991, true, 1},
      {"CTM without a template still pushes", CTM, 0, 0, e0, 1001, true, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Cpu cpu(950, 100, 1000);
    if (c.behind != 0) cpu.world->pool[c.behind] = static_cast<int16_t>(TEMP_AX_AX);
    if (c.ahead != 0) cpu.world->pool[c.ahead] = static_cast<int16_t>(TEMP_AX_AX);
    cpu.Run(Word(c.opcode, fieldAX, fieldAX), c.draws);
    EXPECT_EQ(cpu.cell().ip, c.ipAfter);
    EXPECT_EQ(cpu.cell().sp, c.pushes ? 1 : 0);
    // The pushed address is that of the call itself, as with CALL, so a later RET continues behind
    // it.
    if (c.pushes) {
      EXPECT_EQ(cpu.cell().stack[0], 1000);
    }
    EXPECT_EQ(cpu.cell().age, c.age);
  }
}

TEST(ExecuteInstruction, TemplateJumpBehindAddressZeroWraps) {
  Cpu cpu(0, 100, 3);
  // The template at 31995 is 8 words behind address 3 when counted through 0, within the range of
  // 20. It lies outside the cell's genome [0, 100), which does not keep the search from finding
  // it.
  cpu.world->settings.searchRange = 20;
  cpu.world->pool[31995] = static_cast<int16_t>(TEMP_AX_AX);
  cpu.Run(Word(JTM, fieldAX, fieldAX), e0);
  EXPECT_EQ(cpu.cell().ip, 31996);
}

// The cycle hands each turn the word it read ahead at the cell's ip; a word written there since
// (or any other) must change nothing: the turn runs the word that is there, as it would without.
TEST(ExecuteSlice, RunsTheWordAtTheIpWhateverWordWasExpected) {
  const struct {
    uint16_t length;
    uint16_t slicer;
    bool colourByCaller;
  } cases[] = {{40, 32000, false}, {100, 16, false}, {40, 32000, true}, {100, 16, true}};  // slices of 1 and 7
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "length " << c.length << " slicer " << c.slicer << " by caller "
                                    << c.colourByCaller);
    Cpu sliced(2000, c.length, 2000);
    sliced.world->settings.slicer = c.slicer;
    sliced.world->settings.errorRate = 5;
    std::mt19937 words(7);
    for (int a = 1800; a < 2400; ++a) sliced.world->pool[a] = static_cast<int16_t>(words());
    Cpu single(2000, c.length, 2000);
    *single.world = *sliced.world;
    // The cycle's way of counting colours while colorMode is 1: by the caller, at the turn's start.
    const TurnSettings settings = TurnSettingsOf(*sliced.world);
    int turnsCounted = 0;

    for (int turn = 0; turn < 3000 && single.cell().alive != 0; ++turn) {
      SCOPED_TRACE(testing::Message() << "turn " << turn);
      const uint16_t actual = static_cast<uint16_t>(PoolRead(*sliced.world, sliced.cell().ip));
      const uint16_t expected =
          turn % 3 == 0 ? actual : static_cast<uint16_t>(actual ^ (turn % 3 == 1 ? 0x0100 : 0x0011));
      const uint16_t slice = SliceOf(sliced.cell().length, c.slicer);
      if (c.colourByCaller) {
        ExecuteSlice<true>(*sliced.world, 1, slice, expected, settings);
        ++turnsCounted;
      } else {
        ExecuteSlice<false>(*sliced.world, 1, slice, expected, settings);
      }
      for (uint16_t k = 1; k <= slice; ++k) ExecuteInstruction(*single.world, 1, k);

      std::array<uint8_t, cellRecordBytes> a{}, b{};
      EncodeCell(sliced.cell(), a.data());
      EncodeCell(single.cell(), b.data());
      ASSERT_EQ(a, b);
      ASSERT_EQ(sliced.world->pool, single.world->pool);
      ASSERT_EQ(sliced.world->randomState, single.world->randomState);
      ASSERT_EQ(sliced.world->counters.instructionCount, single.world->counters.instructionCount);
      if (c.colourByCaller) {
        ASSERT_EQ(sliced.world->counters.colourCount, (std::array<int16_t, 7>{}));
        ASSERT_EQ(turnsCounted, single.world->counters.colourCount[single.cell().color - 1]);
      } else {
        ASSERT_EQ(sliced.world->counters.colourCount, single.world->counters.colourCount);
      }
    }
    EXPECT_GT(single.world->counters.instructionCount, 1000);
  }
}

}  // namespace
}  // namespace poolsim::engine
