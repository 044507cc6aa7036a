#include "ui/pool_viewer.h"

#include <gtest/gtest.h>

#include "engine/world.h"
#include "operator_backend.h"
#include "ui_test_support.h"

namespace poolsim::ui {
namespace {

using testing::Extended;
using testing::MakeCell;
using testing::OperatorBackend;
using testing::Repeated;
using testing::Span;

struct PoolViewerRun : testing::OperatorRun {
  explicit PoolViewerRun(std::vector<std::string> batches) : OperatorRun(std::move(batches)) {}
  // Returns only when the viewer has closed, so the batches must end with a q or Q.
  void Run(int16_t firstAddress = 0) { PoolViewer(*world, *screen, firstAddress); }
  // Listing row r (1..23) is screen row r + 1 from column 3.
  const TextCell& Line(size_t seen, int row) const { return CellAt(backend.seen.at(seen), 3, row + 1); }
  std::string Address(size_t seen, int row) const { return Span(backend.seen.at(seen), row + 1, 3, 7); }
};

TEST(PoolViewer, OpensOnTheFirstPageInsideItsFrames) {
  PoolViewerRun run({"q"});
  run.world->pool[3] = 0;
  run.world->pool[5] = static_cast<int16_t>(0xFFFF);
  run.Run();
  const TextScreen& shown = run.backend.seen.at(0);
  EXPECT_EQ(run.Address(0, 1), "00000");
  EXPECT_EQ(run.Address(0, 23), "00022");
  EXPECT_EQ(Span(shown, 5, 3, 29), "00003:  00000   NOP        ");
  EXPECT_EQ(Span(shown, 7, 3, 12), "00005:  65");  // words are listed unsigned
  EXPECT_EQ(Span(shown, 25, 3, 7), "     ");       // the 24th row of the window stays empty
  struct Area {
    int column, row;
    uint8_t background;
  };
  const Area areas[] = {{1, 1, 4},   {40, 25, 4}, {41, 1, 2},  {80, 20, 2}, {42, 2, 1},
                        {79, 19, 1}, {3, 2, 1},   {38, 24, 1}, {41, 21, 0}, {80, 25, 0}};
  for (const Area& area : areas) {
    SCOPED_TRACE(::testing::Message() << area.column << "," << area.row);
    EXPECT_EQ(CellAt(shown, area.column, area.row).background, area.background);
  }
}

TEST(PoolViewer, PagesStayBetweenTheFirstAndTheLastFullPage) {
  struct Case {
    const char* what;
    int16_t firstAddress;
    std::string keys;
    const char* top;
  };
  // A page lists 23 words, so the last full page starts at 31977 and ends at 31977 + 22 = 31999.
  // Page down from 31970 would reach 31993 and is held at 31977; page up from 10 would reach -13
  // and is held at 0. End moves 1000 words at a time.
  const Case cases[] = {
      {"up on the first page", 0, Extended(72), "00000"},
      {"down", 0, Extended(80) + Extended(80), "00002"},
      {"page down", 0, Extended(81), "00023"},
      {"page up below 0", 10, Extended(73), "00000"},
      {"home", 500, Extended(71), "00000"},
      {"end", 0, Extended(79), "01000"},
      {"end 32 times", 0, Repeated(Extended(79), 32), "31977"},
      {"page down near the end", 31970, Extended(81), "31977"},
      {"down on the last page", 31977, Extended(80), "31977"},
      {"other scan codes", 40, Extended(75) + Extended(77) + Extended(59), "00040"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Q comes in a batch of its own, so that copy 1 shows the page after all the case's keys and
    // before the viewer closes.
    PoolViewerRun run({c.keys, "Q"});
    run.Run(c.firstAddress);
    EXPECT_EQ(run.Address(1, 1), c.top);
    if (std::string(c.top) == "31977") {
      EXPECT_EQ(run.Address(1, 23), "31999");
    }
  }
}

TEST(PoolViewer, ColoursEachLineByTheCellThatHoldsTheWord) {
  PoolViewerRun run({"Q"});
  engine::World& world = *run.world;
  world.counters.highestSlot = 4;
  world.cells[1] = MakeCell({.start = 2, .length = 4, .color = 4, .daughterStart = 8, .daughterLength = 3});
  world.cells[2] = MakeCell({.start = 12, .length = 3, .color = 2, .alive = false});  // dead, below highestSlot
  world.cells[3] = MakeCell({.start = 4, .length = 1, .color = 6});  // inside slot 1's genome: the higher slot wins
  // A daughter start with no length marks nothing.
  world.cells[4] = MakeCell({.start = 16, .length = 2, .color = 1, .daughterStart = 17, .daughterLength = 0});
  world.cells[5] = MakeCell({.start = 19, .length = 2, .color = 3});  // above highestSlot: not looked at
  run.Run();
  // A genome word shows its cell's colour plus 8, a daughter word 8, and a word that no cell holds
  // 0. Address 4 is 6 + 8 = 14 from slot 3, and addresses 12 to 14 are 2 + 8 = 10 although slot 2
  // is dead.
  const uint8_t expected[] = {0, 0, 12, 12, 14, 12, 0, 0, 8, 8, 8, 0, 10, 10, 10, 0, 9, 9, 0, 0, 0};
  for (int address = 0; address < 21; ++address) {
    SCOPED_TRACE(address);
    const TextCell& line = run.Line(0, address + 1);
    EXPECT_EQ(line.foreground, expected[address]);
    EXPECT_EQ(line.background, 1);
  }
}

TEST(PoolViewer, OnlyQClosesItAndLeavesNothingBehind) {
  for (const std::string quit : {"q", "Q"}) {
    SCOPED_TRACE(quit);
    PoolViewerRun run({"xM" + Extended(81), quit + "typed ahead"});
    run.Run();
    ASSERT_EQ(run.backend.seen.size(), 2u);  // neither x, M nor the scan code 81 (the code of Q) closed it
    EXPECT_EQ(run.Address(1, 1), "00023");
    // The keys typed behind the closing one are dropped, so they cannot act as commands for
    // whatever reads the keyboard next.
    EXPECT_FALSE(common::KeyWaiting(run.screen->keys));
    for (const TextCell& cell : run.screen->text.cells) {
      ASSERT_EQ(cell.character, ' ');
      ASSERT_EQ(cell.foreground, 7);
      ASSERT_EQ(cell.background, 0);
    }
    // The window must span the full width again, or later text would wrap inside the viewer's
    // listing.
    EXPECT_EQ(run.screen->text.window.x2, 80);
  }
}

}  // namespace
}  // namespace poolsim::ui
