/*
 * Drives the cell viewer with scripted keys and checks the text screens it draws. A typical test
 * fills cells of a world, hands over batches of keys and runs the viewer until Q. Seen(i) is the
 * screen as it stood when batch i was about to act, so Seen(0) shows the first drawing and Seen(1)
 * the effect of the first batch. The checks address the screen by row and column, counted from 1.
 */
#include "ui/cell_viewer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "common/text.h"
#include "engine/world.h"
#include "genomes/mnemonics.h"
#include "operator_backend.h"
#include "ui_test_support.h"

namespace poolsim::ui {
namespace {

using testing::Extended;
using testing::MakeCell;
using testing::OperatorBackend;
using testing::Repeated;
using testing::Span;
using testing::Trimmed;

const std::string left = Extended(75), right = Extended(77), up = Extended(72), down = Extended(80);
const std::string pageUp = Extended(73), pageDown = Extended(81);

// The listing pads mnemonics to 11 columns; with 22 columns before them, a row fills columns 3 to
// 35.
std::string Mnemonic11(uint16_t word) { return common::PadRight(genomes::MnemonicOfWord(word), 11); }

struct CellViewerRun : testing::OperatorRun {
  explicit CellViewerRun(std::vector<std::string> batches) : OperatorRun(std::move(batches)) {}
  void Run(int16_t startSlot = 1) { CellViewer(*world, *screen, startSlot); }
  // Record line n (1..18) of a seen screen.
  std::string Record(size_t i, int line) const { return Trimmed(Seen(i), line + 1, 42, 79); }
  // The address on listing row r (1..22).
  std::string Listed(size_t i, int row) const { return Span(Seen(i), row + 1, 3, 7); }
};

TEST(CellViewer, ShowsTheRecordTheKeysAndTheListing) {
  CellViewerRun run({"q"});
  engine::World& world = *run.world;
  // The genome covers 1200 to 1200 + 30 - 1 = 1229. The listing has 22 rows, so its first page
  // ends at 1221.
  engine::Cell cell = MakeCell({.start = 1200, .length = 30, .color = 4});
  cell.ip = 1210;
  cell.sp = 2;
  cell.registers = {-1, 2, 3, 4};
  cell.age = -5;
  cell.flags = engine::flagMutant | engine::flagNewStrain;
  cell.name = engine::CellName{7, {'0', '0', '3', '0', 'A', 'A', 'B'}};
  world.cells[3] = cell;  // slot 1 is dead: the first live slot above it is shown
  world.pool[1200] = 0;
  world.pool[1202] = 4096;
  world.pool[1229] = -1;
  run.Run(1);

  const std::vector<std::string> record = {
      "",
      "  Cell #3      Parent: 0030AAB",
      "",
      "  Color:    \xDB\xDB\xDB\xDB",
      "  Location: 1200 - 1229",
      "  Length:   30",
      "  Age:      -5",
      "  Speed:    1",
      "  IP:       1210   SP:       2",
      "  AX:       -1     CX:       3",
      "  BX:       2      DX:       4",
      "",
      "  Flags:    [Mutant] [NewStrain]",
      "",
      "  Daughter: 0 - 65535",  // no daughter area: 0 + 0 - 1 in 16 bits
      "",
  };
  for (size_t line = 0; line < record.size(); ++line) {
    EXPECT_EQ(run.Record(0, static_cast<int>(line) + 1), record[line]) << "record line " << line + 1;
  }
  const TextScreen& shown = run.Seen(0);
  // Record text starts at column 42 and the blocks follow 12 characters later, so they fill
  // columns 54 to 57. Cell color 4 plus 8 gives the bright 12.
  EXPECT_EQ(CellAt(shown, 53, 5).foreground, 14);
  for (int column = 54; column <= 57; ++column) {
    EXPECT_EQ(CellAt(shown, column, 5).foreground, 12);  // the blocks in the bright shade of red
  }
  EXPECT_EQ(CellAt(shown, 44, 6).foreground, 14);  // and back to yellow after them
  EXPECT_EQ(CellAt(shown, 50, 3).background, 1);

  const std::vector<std::string> keyPane = {"", " Keys:", "   Cursors scroll left window.",
                                            "   [,]  = Flip through cells", "   Q    = Quit"};
  for (size_t line = 0; line < keyPane.size(); ++line) {
    EXPECT_EQ(Trimmed(shown, 21 + static_cast<int>(line), 41, 80), keyPane[line]) << "key line " << line + 1;
  }
  EXPECT_EQ(CellAt(shown, 45, 22).foreground, 15);

  EXPECT_EQ(Span(shown, 2, 3, 35), "01200: (0000) 00000   " + Mnemonic11(0));
  EXPECT_EQ(Span(shown, 4, 3, 35), "01202: (0002) 04096   " + Mnemonic11(4096));
  EXPECT_EQ(run.Listed(0, 22), "01221");
  EXPECT_EQ(CellAt(shown, 3, 2).foreground, 11);
}

// Showing a cell can also change it: when both named and mutant are set, the viewer clears the
// named flag and labels the name as the parent's. A cell with neither flag is labelled with a
// parent too.
TEST(CellViewer, NamedIsShownOnlyWhileTheGenomeIsUnchanged) {
  struct Case {
    uint8_t flags;
    const char* label;
    const char* flagsLine;
    uint8_t flagsAfter;
  };
  const Case cases[] = {
      {engine::flagNamed, "Name:   0010AAA", "  Flags:", engine::flagNamed},
      {engine::flagNamed | engine::flagMutant, "Parent: 0010AAA", "  Flags:    [Mutant]", engine::flagMutant},
      {engine::flagNewStrain, "Parent: 0010AAA", "  Flags:    [NewStrain]", engine::flagNewStrain},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    CellViewerRun run({"Q"});
    run.world->cells[1] = MakeCell({.start = 0, .length = 10});
    run.world->cells[1].flags = c.flags;
    run.world->cells[1].name = engine::CellName{7, {'0', '0', '1', '0', 'A', 'A', 'A'}};
    run.Run();
    EXPECT_EQ(run.Record(0, 2), std::string("  Cell #1      ") + c.label);
    EXPECT_EQ(run.Record(0, 13), c.flagsLine);
    EXPECT_EQ(run.world->cells[1].flags, c.flagsAfter);
  }
}

TEST(CellViewer, FlipsThroughTheLiveCellsAroundBothEnds) {
  // Slots 5 and 2000 are the live ones. Going down from 5 wraps to 2000, going up from 2000 wraps
  // to 5, and the dead slot 9 is passed over. The last batch moves twice and so ends at slot 5
  // again.
  CellViewerRun run({"[", "]", right, left, right + right, "Q"});
  run.world->cells[5] = MakeCell({.start = 100, .length = 40});
  run.world->cells[9] = MakeCell({.start = 300, .length = 40, .alive = false});
  run.world->cells[2000] = MakeCell({.start = 700, .length = 40});
  run.Run(1);
  // The blank after each number makes sure that the slot number ends there.
  const char* shownSlots[] = {"#5 ", "#2000 ", "#5 ", "#2000 ", "#5 ", "#5 "};
  const char* firstListed[] = {"00100", "00700", "00100", "00700", "00100", "00100"};
  for (size_t i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(Span(run.Seen(i), 3, 49, 49 + static_cast<int>(std::strlen(shownSlots[i])) - 1), shownSlots[i]);
    EXPECT_EQ(run.Listed(i, 1), firstListed[i]);
  }
}

TEST(CellViewer, ScrollsOnlyWithinTheGenome) {
  struct Case {
    const char* what;
    uint16_t length;
    std::string keys;
    const char* first;
  };
  // A page has 22 rows, so a genome of 100 words can be scrolled at most to offset 100 - 22 = 78,
  // address 3 + 78 = 81. Page down moves 21 rows, from 3 to 24, keeping one row in view. Five of
  // them would reach 108 and are held at 81. A genome of 10 words fits on the page and does not
  // scroll.
  const Case cases[] = {
      {"short genome, down", 10, down, "00003"},
      {"short genome, page down", 10, pageDown, "00003"},
      {"up at the start", 100, up, "00003"},
      {"page up at the start", 100, pageDown + pageUp + pageUp, "00003"},
      {"down", 100, down + down, "00005"},
      {"page down", 100, pageDown, "00024"},
      {"page down five times", 100, Repeated(pageDown, 5), "00081"},  // start + 78
      {"down on the last page", 100, Repeated(pageDown, 5) + down, "00081"},
      {"up from the last page", 100, Repeated(pageDown, 5) + up, "00080"},
      {"other scan codes", 100, Extended(71) + Extended(79) + "x", "00003"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CellViewerRun run({c.keys, "Q"});
    run.world->cells[1] = MakeCell({.start = 3, .length = c.length});
    run.Run();
    ASSERT_EQ(run.backend.seen.size(), 2u);  // PgDn's scan code 81 is the code of Q, yet it does not close
    EXPECT_EQ(run.Listed(1, 1), c.first);
    if (c.length == 10) {
      // Row 10 shows the last word, 3 + 10 - 1 = 12; screen row 12 is listing row 11, the first
      // one past it.
      EXPECT_EQ(run.Listed(1, 10), "00012");
      EXPECT_EQ(Span(run.Seen(1), 12, 3, 38), std::string(36, ' '));  // rows past the genome stay empty
    } else {
      EXPECT_EQ(run.Listed(1, 22), common::ZeroPad(common::TextToInt(c.first) + 21, 5));
    }
  }
}

TEST(CellViewer, BanksTheShownCellOnlyWhenAskedAndBankingIsOn) {
  struct Case {
    const char* what;
    std::string answer;
    bool banker;
    bool stored;
  };
  // The question appears in all three cases, but the genome is stored only with the answer Y and
  // banking on.
  const Case cases[] = {
      {"answer N", "xN", true, false},  // x is not an answer
      {"banking off", "y", false, false},
      {"banking on", "Y", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing::ScratchDirectory scratch;
    CellViewerRun run({"b", c.answer, "Q"});
    engine::World& world = *run.world;
    world.settings.banker = c.banker;
    // Keeps the bank below the scratch directory, so that a stored file is removed with it.
    world.settings.geneBankName = scratch / "BANK";
    world.cells[1] = MakeCell({.start = 0, .length = 10});
    world.cells[1].flags = engine::flagNewStrain;
    world.cells[1].name = engine::CellName{7, {'0', '0', '1', '0', 'A', 'A', 'A'}};
    run.Run();
    EXPECT_EQ(Trimmed(run.Seen(1), 2, 3, 38), "Bank this organism?");
    EXPECT_EQ(Span(run.Seen(1), 3, 3, 5), "   ");  // the listing window was cleared for the question
    // The name 0010AAA splits into 0010 for the directory and file and AAA for the extension.
    EXPECT_EQ(std::filesystem::exists(scratch / "BANK/G0010/G0010.AAA"), c.stored);
    // Asked or not, the record and listing are drawn again.
    EXPECT_EQ(run.Record(2, 2), c.stored ? "  Cell #1      Name:   0010AAA" : "  Cell #1      Parent: 0010AAA");
    EXPECT_EQ(run.Listed(2, 1), "00000");
  }
}

TEST(CellViewer, WithNoLiveCellReturnsAtOnce) {
  CellViewerRun run({});  // a key read would end the test program
  // A key already waiting must be thrown away even though nothing is shown.
  common::PushKey(run.screen->keys, 'V');
  run.world->cells[7] = MakeCell({.start = 0, .length = 10, .alive = false});
  run.Run(1);
  EXPECT_TRUE(run.backend.seen.empty());
  EXPECT_FALSE(common::KeyWaiting(run.screen->keys));
}

TEST(CellViewer, LeavesAClearedScreenAndNoKeys) {
  // The two ] after Q arrive in the same batch; they must be discarded, not left for whatever
  // reads keys next.
  CellViewerRun run({"Q]]"});
  run.world->cells[1] = MakeCell({.start = 0, .length = 10});
  run.Run();
  EXPECT_FALSE(common::KeyWaiting(run.screen->keys));
  EXPECT_EQ(Trimmed(run.screen->text, 3, 1, 80), "");
  EXPECT_EQ(CellAt(run.screen->text, 1, 1).background, 0);
  EXPECT_EQ(run.screen->text.textColor, 7);
}

}  // namespace
}  // namespace poolsim::ui
