#include "ui/genotype_viewer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "common/little_endian.h"
#include "common/text.h"
#include "engine/world.h"
#include "genomes/genotype_header.h"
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

// The numbers are the scan codes of the cursor keys, as in the Up, Down, PgUp and PgDn steps of a
// key script.
const std::string up = Extended(72), down = Extended(80), pageUp = Extended(73), pageDown = Extended(81);

// Steps of 257 change both bytes of a word from one to the next (3, 260, 517), so swapped bytes or
// an offset of one word cannot go unnoticed. The cast wraps at 65536: word 255 is 65538, stored as
// 2. Word 0 is 3, which differs from the 0 that a failed load must leave.
std::vector<uint16_t> Genome(int length) {
  std::vector<uint16_t> words;
  for (int i = 0; i < length; ++i) words.push_back(static_cast<uint16_t>(i * 257 + 3));
  return words;
}

// A bank with genotype files written the way the gene bank stores them; the viewer runs on it.
struct GenotypeViewerRun : testing::OperatorRun {
  explicit GenotypeViewerRun(std::vector<std::string> batches) : OperatorRun(std::move(batches)) {
    // The base class and scratch are both constructed before this body runs, so world and the
    // directory exist here.
    world->settings.geneBankName = scratch / "BANK";
  }
  // A header and words; words may be fewer than the name's length (a damaged file).
  void Bank(const std::string& relativePath, genomes::GenotypeHeader header, const std::vector<uint16_t>& words) {
    // The file is the encoded header followed by two bytes for each word, with the low byte first.
    std::string bytes(genomes::genotypeHeaderBytes + 2 * words.size(), '\0');
    auto* data = reinterpret_cast<uint8_t*>(bytes.data());
    genomes::EncodeGenotypeHeader(header, data);
    for (size_t i = 0; i < words.size(); ++i) common::Put16(data + genomes::genotypeHeaderBytes + 2 * i, words[i]);
    const std::filesystem::path path = world->settings.geneBankName + "/" + relativePath;
    std::filesystem::create_directories(path.parent_path());
    testing::WriteFile(path.string(), bytes);
  }
  // The first four characters choose the directory and the file, the rest the extension: 0020AAB
  // goes to G0020/G0020.AAB. The length is given separately and is not checked against the digits,
  // so callers must keep the two in step.
  void BankGenotype(const std::string& name, int length) {
    genomes::GenotypeHeader header;
    header.name = name;
    header.parent = "0000ANC";
    Bank("G" + name.substr(0, 4) + "/G" + name.substr(0, 4) + "." + name.substr(4), header, Genome(length));
  }
  void Run(const std::string& name) { GenotypeViewer(*world, *screen, name); }
  std::string Info(size_t i, int line) const { return Trimmed(Seen(i), line + 1, 42, 79); }
  // Reads the five-digit address at the left of a listing row; row 1 is text row 2.
  std::string Listed(size_t i, int row) const { return Span(Seen(i), row + 1, 3, 7); }

  testing::ScratchDirectory scratch;
};

TEST(GenotypeViewer, ShowsTheHeaderTheKeysAndTheGenome) {
  GenotypeViewerRun run({"q"});
  genomes::GenotypeHeader header;
  header.name = "0020AAB";
  header.parent = "0020AAA";
  header.cycle = 1234;
  header.date = "12/22/24";
  header.time = "14:05:09";
  header.reapRange = 40;
  header.maxAgeConstant = true;
  header.maxAge = 7;
  header.sliceAgerMax = 255;
  header.minAge = -3;
  header.ageDropFirst = 1;
  header.ageDropSecond = 2;
  header.ageDrop = 9;
  header.ocp = 5;
  header.ocb = 6;
  header.slicer = 40000;
  header.searchRange = 2500;
  header.instructionLow = 123456;
  std::vector<uint16_t> words = Genome(20);
  words[3] = 0;
  run.Bank("G0020/G0020.AAB", header, words);
  run.Run("0020aab");  // small letters reach the same file

  const std::vector<std::string> info = {
      "",
      " Name:   0020AAB      Parent: 0020AAA",
      "",
      "  Cycle:      1234",
      "  Creation:   12/22/24 14:05:09",
      "  Reap-Range: 40",
      "  Max-Age:    C7",
      "  Age-Its:    255",
      "  Min-Age:    E-3",
      "  Age-Drop:   Off: 1, 2 9",
      "  OCP:        5",
      "  OCB:        6",
      "  Slice:      40000",
      "  Search:     M2500",
      "  Instruction Count: 0000123456",
      "",
  };
  for (size_t line = 0; line < info.size(); ++line) {
    EXPECT_EQ(run.Info(0, static_cast<int>(line) + 1), info[line]) << "info line " << line + 1;
  }
  const TextScreen& shown = run.Seen(0);
  const std::vector<std::string> keyPane = {"", " Keys:", "   Cursors scroll left window.", "   Q    = Quit",
                                            "   I    = Inject to pool"};
  for (size_t line = 0; line < keyPane.size(); ++line) {
    EXPECT_EQ(Trimmed(shown, 21 + static_cast<int>(line), 41, 80), keyPane[line]) << "key line " << line + 1;
  }
  EXPECT_EQ(CellAt(shown, 50, 3).foreground, 14);
  EXPECT_EQ(CellAt(shown, 50, 3).background, 1);

  EXPECT_EQ(Span(shown, 5, 3, 29), "00003:  00000   NOP        ");
  EXPECT_EQ(Span(shown, 2, 3, 29), "00000:  00003   " + common::PadRight(genomes::MnemonicOfWord(3), 11));
  EXPECT_EQ(run.Listed(0, 20), "00019");
  EXPECT_EQ(Span(shown, 22, 3, 38), std::string(36, ' '));  // rows 21 and 22: past the genome
  EXPECT_EQ(CellAt(shown, 3, 2).background, 1);
  EXPECT_EQ(CellAt(shown, 1, 2).background, 4);
}

TEST(GenotypeViewer, ScrollsWithinTheGenome) {
  struct Case {
    const char* what;
    int length;
    std::string keys;
    const char* top;
  };
  // The listing shows 22 rows and a page moves it by 21: two pages reach 42, and four would reach
  // 84 but stop at 78, where the last word is in the bottom row. From there a page up gives 57 and
  // a single step 77. A genome of 20 words fits entirely, so its top stays at 0.
  const Case cases[] = {
      {"20 words, down", 20, down + pageDown, "00000"},
      {"up at the top", 100, up + pageUp, "00000"},
      {"page down", 100, pageDown + pageDown, "00042"},
      {"page down four times", 100, Repeated(pageDown, 4), "00078"},  // 100 - 22, not 84
      {"then down", 100, Repeated(pageDown, 4) + down, "00078"},
      {"then page up", 100, Repeated(pageDown, 4) + pageUp, "00057"},
      {"then up", 100, Repeated(pageDown, 4) + up, "00077"},
      {"other keys", 100, Extended(71) + Extended(79) + "x", "00000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The whole key sequence arrives as one answer, so the screen seen while waiting for Q is the
    // one after its last key.
    GenotypeViewerRun run({c.keys, "Q"});
    // The digits must give the length, since the viewer takes it from the name: 100 becomes
    // 0100AAA.
    const std::string name = common::ZeroPad(c.length, 4) + "AAA";
    run.BankGenotype(name, c.length);
    run.Run(name);
    ASSERT_EQ(run.backend.seen.size(), 2u);
    EXPECT_EQ(run.Listed(1, 1), c.top);
  }
}

TEST(GenotypeViewer, FindsNothingUnlessTheNameIsFourDigitsAndThreeLetters) {
  struct Case {
    const char* name;
    const char* why;
  };
  const Case cases[] = {
      {"0020-AAA", "its first four and last three characters would name a banked file"},
      {"0020AA", "too short"},
      {"0020AAAA", "too long"},
      {"002OAAA", "a letter among the digits"},
      {"0020A/A", "a separator among the letters"},
      {"0021AAA", "not banked"},
      {"5000AAA", "longer than the genome buffer"},
      {"0030AAA", "the file ends inside the genome"},
      {"0000AAA", "the file ends inside the header"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    GenotypeViewerRun run({});  // a key read would end the test program
    run.BankGenotype("0020AAA", 20);
    run.BankGenotype("5000AAA", 5000);
    genomes::GenotypeHeader header;
    header.name = "0030AAA";
    run.Bank("G0030/G0030.AAA", header, Genome(29));
    std::filesystem::create_directories(run.world->settings.geneBankName + "/G0000");
    testing::WriteFile(run.world->settings.geneBankName + "/G0000/G0000.AAA", "short");
    run.Run(c.name);
    EXPECT_TRUE(run.backend.seen.empty());
    EXPECT_EQ(RowText(run.screen->text, 2), std::string(80, ' '));
  }
}

TEST(GenotypeViewer, InjectionMakesALiveCellOfTheGenotype) {
  GenotypeViewerRun run({"i", "y", "Q"});
  engine::World& world = *run.world;
  run.BankGenotype("0080AAA", 80);
  world.cells[1] = MakeCell({.start = 100, .length = 50});
  world.counters.highestSlot = 1;
  world.counters.memSpace = 50;
  world.counters.allocStart = 5000;
  run.Run("0080AAA");

  EXPECT_EQ(Trimmed(run.Seen(1), 2, 3, 38), "Inject 0080AAA?");
  ASSERT_EQ(world.counters.lastDaughterSlot, 2);
  const engine::Cell& cell = world.cells[2];
  EXPECT_EQ(cell.alive, 1);
  EXPECT_EQ(cell.start, 5000);
  EXPECT_EQ(cell.length, 80);
  EXPECT_EQ(engine::Register(cell, engine::registerAX), 80);
  EXPECT_EQ(engine::Register(cell, engine::registerCX), 80);
  EXPECT_EQ(engine::Register(cell, engine::registerBX), 79);
  EXPECT_EQ(engine::Register(cell, engine::registerDX), 5012);
  EXPECT_EQ(cell.ip, 5000);
  EXPECT_EQ(cell.color, 4);
  EXPECT_EQ(cell.flags, engine::flagNewStrain | engine::flagNamed);
  EXPECT_EQ(std::string(cell.name.chars.data(), cell.name.length), "0080AAA");
  const std::vector<uint16_t> genome = Genome(80);
  for (int i = 0; i < 80; ++i) ASSERT_EQ(static_cast<uint16_t>(world.pool[5000 + i]), genome[i]) << i;
  EXPECT_EQ(world.counters.memSpace, 130);
  // The whole viewer is drawn again afterwards.
  EXPECT_EQ(run.Info(2, 2), " Name:   0080AAA      Parent: 0000ANC");
  EXPECT_EQ(run.Listed(2, 1), "00000");
}

TEST(GenotypeViewer, AnInjectionThatCannotBeMadeLeavesNoCell) {
  struct Case {
    const char* what;
    std::string name;
    std::string answer;
    bool allSlotsInUse;
    int32_t memSpace;
    // Whether the pool at allocStart differs after the run, even though no cell was made.
    bool wordsWritten;
  };
  // memSpace counts words in use, so 31990 leaves too little room for 20 more. With every slot in
  // use it is 0 instead, so the genome finds room and is written before the lack of a slot stops
  // the injection.
  const Case cases[] = {
      {"answered N", "0020AAA", "n", false, 0, false},
      {"no room in the pool", "0020AAA", "Y", false, 31990, false},
      {"every slot in use", "0020AAA", "Y", true, 0, true},  // the words stay as dead code
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GenotypeViewerRun run({"I", c.answer, "Q"});
    engine::World& world = *run.world;
    run.BankGenotype(c.name, 20);
    if (c.allSlotsInUse) {
      for (int slot = 1; slot <= engine::slotCount; ++slot) {
        // Different starts make a cell that was replaced show up in the comparison below.
        world.cells[slot] = MakeCell({.start = static_cast<uint16_t>(slot), .length = 1});
      }
      world.counters.highestSlot = engine::slotCount;
    }
    world.counters.memSpace = c.memSpace;
    world.counters.allocStart = 5000;
    // Copied after the setup, so any difference found later comes from the viewer's run.
    const engine::World before = world;
    run.Run(c.name);

    EXPECT_EQ(world.counters.lastDaughterSlot, 0);
    for (int slot = 1; slot <= engine::slotCount; ++slot) {
      ASSERT_EQ(world.cells[slot].alive, before.cells[slot].alive) << slot;
      ASSERT_EQ(world.cells[slot].start, before.cells[slot].start) << slot;
    }
    EXPECT_EQ(world.pool[5000] != before.pool[5000], c.wordsWritten);
    EXPECT_EQ(run.Info(2, 2), " Name:   0020AAA      Parent: 0000ANC");
  }
}

// Two words are still refused, and so are none at all. The question is asked first, and the
// refusal comes after the answer y.
TEST(GenotypeViewer, RefusesToInjectTwoWordsOrFewerWithANotice) {
  for (const std::string name : {"0002AAA", "0000AAA"}) {
    SCOPED_TRACE(name);
    // The space dismisses the notice, so Seen(2) holds the notice and Seen(3) the viewer drawn
    // again.
    GenotypeViewerRun run({"i", "y", " ", "Q"});
    engine::World& world = *run.world;
    // With length 0 the file is a header alone. That is a complete genotype which opens normally,
    // unlike a file that ends inside its header.
    run.BankGenotype(name, name == "0002AAA" ? 2 : 0);
    world.counters.allocStart = 5000;
    const engine::World before = world;
    run.Run(name);

    EXPECT_EQ(Trimmed(run.Seen(2), 3, 3, 38), "Too short to inject. Press a key.");
    EXPECT_EQ(world.pool, before.pool);
    EXPECT_EQ(world.counters.memSpace, before.counters.memSpace);
    EXPECT_EQ(world.cells[1].alive, 0);
    EXPECT_EQ(run.Info(3, 2), " Name:   " + name + "      Parent: 0000ANC");  // drawn again after the key
  }
}

}  // namespace
}  // namespace poolsim::ui
