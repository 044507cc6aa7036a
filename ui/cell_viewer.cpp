// The cell viewer shows one slot at a time. The record pane on the right gives the cell's place,
// age, speed, registers, flags and daughter area; the listing on the left gives 22 genome words a
// page with their address, their offset in the genome, their value and their mnemonic. Only keys
// change what is shown, and while the viewer is open no cell is born or dies, so it waits for each
// key and redraws only what the key changed.
//
// Showing a cell can change one thing in its record: a cell marked both Named and Mutant has a
// genome that no longer matches the banked genotype whose name it carries, so it loses Named and
// its name is shown, and from then on treated, as its parent's.
#include "ui/cell_viewer.h"

#include <algorithm>
#include <string>

#include "common/keyboard_queue.h"
#include "common/text.h"
#include "engine/cycle.h"
#include "engine/pool.h"
#include "genomes/gene_bank.h"
#include "genomes/mnemonics.h"
#include "ui/command_keys.h"
#include "ui/viewer_layout.h"

namespace poolsim::ui {
namespace {

using common::IntToText;
using common::PadRight;

constexpr int listingRows = 22;
constexpr int pageStep = 21;
constexpr uint8_t fullBlock = 219;

// The next live slot after from, upwards or downwards around 1..2048, from itself last; 0 when
// none is alive.
int NextLiveSlot(const engine::World& world, int from, int direction) {
  int slot = from;
  for (int tries = 0; tries < engine::slotCount; ++tries) {
    slot += direction;
    if (slot > engine::slotCount) slot = 1;
    if (slot < 1) slot = engine::slotCount;
    if (engine::CellAt(world, slot).alive != 0) return slot;
  }
  return 0;
}

std::string Column6(int32_t value) { return PadRight(IntToText(value), 6); }

std::string NameText(const engine::CellName& name) {
  return std::string(name.chars.data(), std::min<size_t>(name.length, name.chars.size()));
}

// The last word of an area, as 16-bit unsigned arithmetic gives it: an empty area at 0 ends at
// 65535.
int32_t AreaEnd(uint16_t first, uint16_t length) { return static_cast<uint16_t>(first + length - 1); }

void Line(TextScreen& text, const std::string& line) {
  WriteText(text, line);
  WriteLineEnd(text);
}

void DrawRecord(engine::World& world, TextScreen& text, int slot) {
  engine::Cell& cell = engine::CellAt(world, slot);
  SelectAndClear(text, rightPaneWindow);
  const uint8_t namedMutant = engine::flagNamed | engine::flagMutant;
  if ((cell.flags & namedMutant) == namedMutant) cell.flags &= static_cast<uint8_t>(~engine::flagNamed);
  const bool named = (cell.flags & engine::flagNamed) != 0;

  Line(text, "");
  Line(text, "  Cell #" + Column6(slot) + (named ? " Name:   " : " Parent: ") + NameText(cell.name));
  Line(text, "");
  WriteText(text, "  Color:    ");
  SetTextColor(text, cell.color + 8);
  WriteText(text, std::string(4, static_cast<char>(fullBlock)));
  SetTextColor(text, rightPaneWindow.textColor);
  WriteLineEnd(text);
  Line(text, "  Location: " + IntToText(cell.start) + " - " + IntToText(AreaEnd(cell.start, cell.length)));
  Line(text, "  Length:   " + IntToText(cell.length));
  Line(text, "  Age:      " + Column6(cell.age));
  Line(text, "  Speed:    " + Column6(engine::SliceSize(world, static_cast<uint16_t>(slot))));
  Line(text, "  IP:       " + Column6(cell.ip) + " SP:       " + IntToText(static_cast<uint16_t>(cell.sp)));
  Line(text, "  AX:       " + Column6(engine::Register(cell, engine::registerAX)) +
                 " CX:       " + IntToText(engine::Register(cell, engine::registerCX)));
  Line(text, "  BX:       " + Column6(engine::Register(cell, engine::registerBX)) +
                 " DX:       " + IntToText(engine::Register(cell, engine::registerDX)));
  Line(text, "");
  Line(text, std::string("  Flags:    ") + ((cell.flags & engine::flagMutant) != 0 ? "[Mutant] " : "") +
                 ((cell.flags & engine::flagNewStrain) != 0 ? "[NewStrain] " : ""));
  Line(text, "");
  Line(text, "  Daughter: " + IntToText(cell.daughterStart) + " - " +
                 IntToText(AreaEnd(cell.daughterStart, cell.daughterLength)));

  // Five lines fill the five rows: no line end after the last, or the window would scroll.
  SelectAndClear(text, keyPaneWindow);
  WriteText(text, "\r\n Keys:\r\n   Cursors scroll left window.\r\n   [,]  = Flip through cells\r\n   Q    = Quit");
}

void DrawListing(const engine::World& world, TextScreen& text, int slot, int32_t first) {
  const engine::Cell& cell = engine::CellAt(world, slot);
  SelectWindow(text, listingWindow);
  const int32_t end = int32_t{cell.start} + cell.length;
  for (int row = 1; row <= listingRows; ++row) {
    const int32_t address = first + row - 1;
    if (address >= end) break;
    const auto word = static_cast<uint16_t>(engine::PoolRead(world, address));
    MoveCursor(text, 1, row);
    WriteText(text, common::ZeroPad(address, 5) + ": (" + common::ZeroPad(address - cell.start, 4) + ")" +
                        common::PadLeft(common::ZeroPad(word, 5), 6) + "   " +
                        PadRight(genomes::MnemonicOfWord(word), 11));
  }
}

// A genome shorter than a page cannot scroll: the lower bound wins over the upper one.
int32_t ScrolledFirst(const engine::Cell& cell, int32_t first, int32_t step) {
  const int32_t start = cell.start;
  first += step;
  if (step > 0) first = std::min(first, start + cell.length - listingRows);
  return std::max(first, start);
}

}  // namespace

void CellViewer(engine::World& world, Screen& screen, int16_t startSlot) {
  TextScreen& text = screen.text;
  int slot = startSlot >= 1 && startSlot <= engine::slotCount ? startSlot : 1;
  if (engine::CellAt(world, slot).alive == 0) slot = NextLiveSlot(world, slot, +1);
  // Typed just after the pool died out, V or the menu would find nothing to show.
  if (slot == 0) {
    LeaveTextScreen(screen);
    return;
  }

  DrawViewerFrames(text);
  int32_t first = engine::CellAt(world, slot).start;
  bool recordWanted = true;
  bool listingWanted = true;
  const auto showSlot = [&](int next) {
    slot = next;
    first = engine::CellAt(world, slot).start;
    recordWanted = true;
  };

  for (;;) {
    if (recordWanted) {
      DrawRecord(world, text, slot);
      SelectAndClear(text, listingWindow);
      recordWanted = false;
      listingWanted = true;
    }
    if (listingWanted) {
      DrawListing(world, text, slot, first);
      listingWanted = false;
    }

    const engine::Cell& cell = engine::CellAt(world, slot);
    uint8_t key = UpperCaseKey(ReadKey(screen));
    // A scan code is never a character: PgDn's 81 is not Q.
    uint8_t scanCode = 0;
    if (key == 0) {
      scanCode = ReadKey(screen);
      key = common::noKey;
    }
    if (key == ']' || scanCode == common::scanRight) {
      showSlot(NextLiveSlot(world, slot, +1));
    } else if (key == '[' || scanCode == common::scanLeft) {
      showSlot(NextLiveSlot(world, slot, -1));
    } else if (scanCode == common::scanUp || scanCode == common::scanDown || scanCode == common::scanPgUp ||
               scanCode == common::scanPgDn) {
      const int32_t step = scanCode == common::scanUp     ? -1
                           : scanCode == common::scanDown ? 1
                           : scanCode == common::scanPgUp ? -pageStep
                                                          : pageStep;
      first = ScrolledFirst(cell, first, step);
      listingWanted = true;
    } else if (key == 'B') {
      SelectAndClear(text, listingWindow);
      WriteText(text, "Bank this organism? ");
      if (ReadChoice(screen, "YN") == 'Y') genomes::BankCell(world, static_cast<uint16_t>(slot), screen.clock);
      recordWanted = true;
    } else if (key == 'Q') {
      break;
    }
  }
  LeaveTextScreen(screen);
}

}  // namespace poolsim::ui
