// The genotype viewer reads one genotype file of the gene bank, BANK/G0020/G0020.AAA for the name
// 0020AAA, and shows the settings it was banked under beside its words.
//
// Only a name of four digits and three letters becomes a path: a typed name can then never reach
// outside the bank, and the length part can be checked against the longest genome there is before
// anything is read.
//
// An injection (engine/injection.h) goes the way of a birth, into the lowest free slot.
#include "ui/genotype_viewer.h"

#include <algorithm>
#include <vector>

#include "common/keyboard_queue.h"
#include "common/text.h"
#include "engine/injection.h"
#include "genomes/gene_bank.h"
#include "genomes/genotype_header.h"
#include "ui/command_keys.h"
#include "ui/viewer_layout.h"

namespace poolsim::ui {
namespace {

using common::IntToText;

constexpr int listingRows = 22;
constexpr int pageStep = 21;
// The daughter allocator grants no area this small; asked anyway it answers with the requester's
// daughter start, which is no free area at all.
constexpr int32_t smallestInjection = 3;

std::string Padded(const std::string& text) { return common::PadRight(text, 6); }

void Line(TextScreen& text, const std::string& line) {
  WriteText(text, line);
  WriteLineEnd(text);
}

void DrawInfoPane(TextScreen& text, const genomes::GenotypeHeader& header) {
  SelectAndClear(text, rightPaneWindow);
  Line(text, "");
  Line(text, " Name:   " + header.name + "      Parent: " + header.parent);
  Line(text, "");
  Line(text, "  Cycle:      " + IntToText(header.cycle));
  Line(text, "  Creation:   " + header.date + " " + header.time);
  Line(text, "  Reap-Range: " + Padded(IntToText(header.reapRange)));
  Line(text, "  Max-Age:    " + Padded((header.maxAgeConstant ? "C" : "M") + IntToText(header.maxAge)));
  Line(text, "  Age-Its:    " + Padded(IntToText(header.sliceAgerMax)));
  Line(text, "  Min-Age:    " + Padded((header.minAgeConstant ? "C" : "E") + IntToText(header.minAge)));
  Line(text, "  Age-Drop:   " + Padded((header.ageDropOn ? "On: " : "Off: ") + IntToText(header.ageDropFirst) + ", " +
                                       IntToText(header.ageDropSecond) + " " + IntToText(header.ageDrop)));
  Line(text, "  OCP:        " + Padded(IntToText(header.ocp)));
  Line(text, "  OCB:        " + Padded(IntToText(header.ocb)));
  Line(text, "  Slice:      " + Padded(IntToText(header.slicer)));
  Line(text, "  Search:     " + Padded((header.searchConstant ? "C" : "M") + IntToText(header.searchRange)));
  // One decimal number whose last nine digits are the count below a thousand million.
  Line(text,
       "  Instruction Count: " + IntToText(header.instructionBillions) + common::ZeroPad(header.instructionLow, 9));

  // Five lines fill the five rows: no line end after the last, or the window would scroll.
  SelectAndClear(text, keyPaneWindow);
  WriteText(text, "\r\n Keys:\r\n   Cursors scroll left window.\r\n   Q    = Quit\r\n   I    = Inject to pool");
  SelectAndClear(text, listingWindow);
}

void DrawListing(TextScreen& text, const std::vector<uint16_t>& genome, int32_t top) {
  SelectWindow(text, listingWindow);
  const auto length = static_cast<int32_t>(genome.size());
  for (int row = 1; row <= listingRows; ++row) {
    const int32_t index = top + row - 1;
    if (index >= length) break;
    MoveCursor(text, 1, row);
    WriteText(text, WordListingLine(index, genome[static_cast<size_t>(index)]));
  }
}

// The new index of the first listed word; a short genome cannot scroll.
int32_t ScrolledTop(int32_t top, int32_t length, uint8_t scanCode) {
  switch (scanCode) {
    case common::scanUp: top -= 1; break;
    case common::scanDown: top = std::min(top + 1, length - listingRows); break;
    case common::scanPgUp: top -= pageStep; break;
    case common::scanPgDn: top = std::min(top + pageStep, length - listingRows); break;
    default: return top;
  }
  return std::max(top, int32_t{0});
}

void InjectionDialogue(engine::World& world, Screen& screen, const std::string& genotypeName,
                       const std::vector<uint16_t>& genome) {
  TextScreen& text = screen.text;
  SelectAndClear(text, listingWindow);
  WriteText(text, "Inject " + genotypeName + "? ");
  if (ReadChoice(screen, "YN") != 'Y') return;
  if (static_cast<int32_t>(genome.size()) < smallestInjection) {
    WriteText(text, "Too short to inject. Press a key.");
    WaitKey(screen);
    return;
  }
  engine::InjectGenome(world, genotypeName, genome);
}

}  // namespace

void GenotypeViewer(engine::World& world, Screen& screen, const std::string& name) {
  const std::string genotypeName = common::UpperText(name);
  if (!genomes::IsGenotypeName(genotypeName)) return;
  const int32_t length = genomes::LengthOfName(genotypeName);
  if (length > engine::genomeBufferWords) return;
  const std::string path = genomes::GenotypePath(world.settings.geneBankName, genotypeName);
  std::vector<uint16_t> genome(static_cast<size_t>(length));
  // A file too short for its genome would list and inject words that are not the genotype's.
  if (!genomes::ReadGenomeWords(path, length, genome.data())) return;
  const genomes::GenotypeHeader header = genomes::ReadGenotypeHeader(path);
  if (header.name.empty()) return;

  TextScreen& text = screen.text;
  DrawViewerFrames(text);
  int32_t top = 0;
  bool infoWanted = true;
  bool listingWanted = true;
  for (;;) {
    if (infoWanted) {
      DrawInfoPane(text, header);
      infoWanted = false;
      listingWanted = true;
    }
    if (listingWanted) {
      DrawListing(text, genome, top);
      listingWanted = false;
    }
    const uint8_t key = UpperCaseKey(ReadKey(screen));
    if (key == 'I') {
      InjectionDialogue(world, screen, header.name, genome);
      infoWanted = true;
    } else if (key == 0) {
      top = ScrolledTop(top, length, ReadKey(screen));
      listingWanted = true;
    } else if (key == 'Q') {
      break;
    }
  }
  LeaveTextScreen(screen);
}

}  // namespace poolsim::ui
