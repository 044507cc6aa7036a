// What the engine tells a tracer of one cell's instruction, and the lab's run without execution
// errors and cosmic rays.
#include <gtest/gtest.h>

#include <vector>

#include "engine/cycle.h"
#include "engine/execute.h"
#include "engine/instruction_word.h"
#include "engine/pool.h"
#include "world_fixture.h"

namespace poolsim::engine_test {
namespace {

using engine::CellEvent;
using engine::CellEventKind;

using engine::MakeWord;
constexpr int dx = 0, ax = 1, bx = 2, cx = 3;

// Without an error, which a fresh world's first draw would give.
std::vector<CellEvent> EventsOfOneInstruction(World& world, uint16_t slot) {
  world.conditions.noExecutionErrors = true;
  std::vector<CellEvent> events;
  world.hooks.traceContext = &events;
  world.hooks.cellEvent = [](void* context, World&, const CellEvent& event) {
    static_cast<std::vector<CellEvent>*>(context)->push_back(event);
  };
  engine::ExecuteInstruction(world, slot, 1);
  return events;
}

TEST(CellEvents, EachInstructionReportsWhatItCameTo) {
  struct Case {
    const char* what;
    std::vector<uint16_t> genome;  // at address 100, the cell's first word executed; the pool free below
    int16_t cx;
    CellEventKind kind;
    int32_t address;
    int32_t size;
  };
  // clang-format off
  const std::vector<Case> cases = {
      {"template found", {MakeWord(engine::ADDRF, bx, bx), 0, MakeWord(engine::TEMP, bx, bx)}, 0,
       CellEventKind::templateFound, 102, 0},
      {"template not found", {MakeWord(engine::JTM, ax, ax), 0, MakeWord(engine::TEMP, ax, bx)}, 0,
       CellEventKind::templateNotFound, 0, 0},
      {"area granted", {MakeWord(engine::GET, dx, cx), 0, 0}, 5, CellEventKind::daughterGranted, 0, 5},
      {"area too small", {MakeWord(engine::GET, dx, cx), 0, 0}, 2, CellEventKind::daughterRefused, 0, 2},
      // CX = -101 names pool word 100 - 101 = -1, word 31999, outside the cell's areas.
      {"write refused", {MakeWord(engine::MOV_AT, cx, dx), 0, 0}, -101, CellEventKind::writeRefused, 31999, 0},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto world = EmptyWorld();
    Cell& cell = PlaceCell(*world, 1, 100, static_cast<uint16_t>(c.genome.size()));
    for (size_t i = 0; i < c.genome.size(); ++i) world->pool[100 + i] = static_cast<int16_t>(c.genome[i]);
    engine::Register(cell, engine::registerCX) = c.cx;
    const std::vector<CellEvent> events = EventsOfOneInstruction(*world, 1);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, c.kind);
    EXPECT_EQ(events[0].slot, 1);
    EXPECT_EQ(events[0].address, c.address);
    EXPECT_EQ(events[0].size, c.size);
  }
}

TEST(CellEvents, DivisionNamesTheNewbornAndWhetherItIsAnExactCopy) {
  for (const bool exact : {true, false}) {
    auto world = EmptyWorld();
    Cell& mother = PlaceCell(*world, 1, 100, 2);
    WriteWords(*world, 100, {MakeWord(engine::SPAWN, 0, 0), MakeWord(engine::INC, 0, ax)});
    WriteWords(*world, 200, {MakeWord(engine::SPAWN, 0, 0), MakeWord(engine::INC, 0, exact ? ax : bx)});
    mother.daughterStart = 200;
    mother.daughterLength = 2;
    PlaceCell(*world, 2, 300, 1);
    const std::vector<CellEvent> events = EventsOfOneInstruction(*world, 1);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, exact ? CellEventKind::divisionExact : CellEventKind::divisionNewStrain);
    EXPECT_EQ(events[0].daughterSlot, 3);
  }
}

// Every instruction errs and a ray falls every cycle, yet with the lab's conditions nothing in a run
// is left to chance: two seeds give the same pool and the same cells.
TEST(LabConditions, WithoutErrorsAndRaysTheSeedMakesNoDifference) {
  const auto run = [](uint32_t seed, bool lab) {
    auto world = EmptyWorld();
    Cell& cell = PlaceCell(*world, 1, 0, 4);
    WriteWords(*world, 0,
               {MakeWord(engine::INC, 0, ax), MakeWord(engine::MOV_AT, bx, ax), MakeWord(engine::SHL, 0, cx),
                MakeWord(engine::ADDR, dx, dx)});
    cell.daughterStart = 10;
    cell.daughterLength = 20;
    world->settings.errorRate = 1;
    world->settings.rayRate = 1;
    world->randomState = seed;
    world->conditions.noExecutionErrors = lab;
    world->conditions.noCosmicRays = lab;
    world->hooks.cycleEnded = [](void*, World& w) { w.counters.stopRequested = w.counters.cycleCount >= 300; };
    engine::RunCycles(*world);
    return std::make_pair(world->pool, world->cells[1].registers);
  };
  EXPECT_EQ(run(1, true), run(99, true));
  EXPECT_NE(run(1, false), run(99, false)) << "the run this test would not tell apart";
}

}  // namespace
}  // namespace poolsim::engine_test
