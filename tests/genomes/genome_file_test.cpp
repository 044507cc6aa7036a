#include "genomes/genome_file.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "genomes/mnemonics.h"
#include "fatal_error_of.h"
#include "files.h"
#include "scratch_directory.h"

namespace poolsim::genomes {
namespace {

using testing::ScratchDirectory;
using testing::WriteFile;

std::string NameOf(const engine::Cell& cell) { return std::string(cell.name.chars.data(), cell.name.length); }

struct Loaded {
  std::unique_ptr<engine::World> world = std::make_unique<engine::World>();
  std::string echo;
  std::string warnings;
};

Loaded LoadText(const std::string& contents, int16_t address = 0) {
  ScratchDirectory dir;
  WriteFile(dir / "genome", contents);
  Loaded loaded;
  std::ostringstream console;
  std::ostringstream warnings;
  LoadGenome(*loaded.world, 1, address, dir / "genome", 1, console, warnings);
  loaded.echo = console.str();
  loaded.warnings = warnings.str();
  return loaded;
}

TEST(GenomeFile, LoadsTheInstructionsBetweenRemarks) {
  auto world = std::make_unique<engine::World>();
  std::ostringstream console;
  std::ostringstream warnings;
  const std::string file = POOLSIM_SOURCE_DIR "/tests/fixtures/genome_ten.txt";
  LoadGenome(*world, 2, 0, file, 4, console, warnings);

  const char* expected[] = {"NOP",    "TEMP_AX_AX", "MOV_AX_BX", "INC_CX",     "PUSH_DX",
                            "GET_BX", "SPAWN",      "JMPB_AX",   "MOV@_AX_BX", "RET"};
  for (int i = 0; i < 10; ++i) EXPECT_EQ(MnemonicOfWord(world->pool[i]), expected[i]) << i;
  EXPECT_EQ(world->pool[10], 0);
  const engine::Cell& cell = world->cells[2];
  EXPECT_EQ(cell.length, 10);
  EXPECT_EQ(NameOf(cell), "0010---");
  EXPECT_EQ(cell.alive, 1);
  EXPECT_EQ(cell.flags, engine::flagNewStrain | engine::flagNamed);
  EXPECT_EQ(cell.color, 4);
  EXPECT_EQ(console.str(),
            ";\nNOP\nTEMP_AX_AX\nremark\nMOV_AX_BX\n\nINC_CX\npush_dx\nnot\nGET_BX\nSPAWN\nJMPB_AX\n"
            "mov@_ax_bx\nRET\n;\n");
  // The remark lines that begin with ';' pass in silence; the words of the others are named.
  EXPECT_EQ(warnings.str(), "warning: " + file + ", line 4: \"remark\" is no mnemonic; the line is skipped\n" +
                                "warning: " + file + ", line 9: \"not\" is no mnemonic; the line is skipped\n");
}

// One line each: what is echoed, and the word it gives (0xFF00: skipped).
TEST(GenomeFile, PreparesEachLine) {
  struct Case {
    std::string line;
    std::string echo;
    uint16_t word;
  };
  const std::string blanks252(252, ' ');
  const Case cases[] = {
      {"   TEMP_AX_AX   remark\n", "TEMP_AX_AX", 0x2811},
      {" mov_ax_bx\n", "mov_ax_bx", 0x0112},                 // trimmed before the cut at a blank
      {"\b\bNOP\b \n", "NOP", 0x0000},                       // backspaces are trimmed like blanks
      {"SPAWN\r\n", "SPAWN", 0x0D00},                        // the CR of CR LF is no part of the word
      {"SPAWN\r", "SPAWN", 0x0D00},                          // nor at the end of the file
      {"RET", "RET", 0x1700},                                // a last line without a line end counts
      {"MOV_AX_BX\tremark\n", "MOV_AX_BX\tremark", 0xFF00},  // a tab is no blank
      {"INC\n", "INC", 0xFF00},
      {"NOP_AX\n", "NOP_AX", 0xFF00},
      {"\n", "", 0xFF00},
      {"   \n", "", 0xFF00},
      {blanks252 + "NOP\r\n", "NOP", 0x0000},  // 255 characters and the CR LF
      {blanks252 + " NOP\n", "NO", 0xFF00},    // the 256th character is cut off
      {"NOP" + std::string(300, 'x') + "\r\n", "NOP" + std::string(252, 'x'), 0xFF00},
  };
  for (const Case& c : cases) {
    const Loaded loaded = LoadText(c.line);
    const engine::Cell& cell = loaded.world->cells[1];
    EXPECT_EQ(loaded.echo, c.echo + "\n") << c.line;
    EXPECT_EQ(loaded.warnings.empty(), c.word != 0xFF00 || c.echo.empty()) << c.line << loaded.warnings;
    if (c.word == 0xFF00) {
      EXPECT_EQ(cell.length, 0) << c.line;
    } else {
      EXPECT_EQ(cell.length, 1) << c.line;
      EXPECT_EQ(static_cast<uint16_t>(loaded.world->pool[0]), c.word) << c.line;
    }
  }
}

// A skipped line shifts every word after it, so each one that is no remark is named.
TEST(GenomeFile, WarnsOfEveryLineSkippedThatIsNoRemark) {
  ScratchDirectory dir;
  const std::string file = dir / "genome";
  WriteFile(file, "; a remark line\nNOP\nMOV_AX_BXX\n\n   ; indented remark\nINC\nSPAWN\tremark\r\nRET\n\x1b[2J");
  auto world = std::make_unique<engine::World>();
  std::ostringstream console;
  std::ostringstream warnings;
  LoadGenome(*world, 1, 0, file, 1, console, warnings);
  EXPECT_EQ(world->cells[1].length, 2) << "the lines are still skipped";
  EXPECT_EQ(MnemonicOfWord(world->pool[1]), "RET");
  EXPECT_EQ(console.str(), ";\nNOP\nMOV_AX_BXX\n\n;\nINC\nSPAWN\tremark\nRET\n\x1b[2J\n");
  const std::string skipped = "\" is no mnemonic; the line is skipped\n";
  EXPECT_EQ(warnings.str(), "warning: " + file + ", line 3: \"MOV_AX_BXX" + skipped +  //
                                "warning: " + file + ", line 6: \"INC" + skipped + "warning: " + file +
                                ", line 7: \"SPAWN\\x09remark" + skipped + "warning: " + file + ", line 9: \"\\x1B[2J" +
                                skipped);

  // Without a stream of its own, as poolsim loads Cell.1 and Cell.2, the warnings go to standard
  // error.
  ::testing::internal::CaptureStderr();
  LoadGenome(*world, 1, 0, file, 1, console);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), warnings.str());
}

TEST(GenomeFile, ThousandsOfBadLinesGiveABoundedNumberOfWarnings) {
  std::string lines;
  for (int i = 0; i < 5000; ++i) lines += "no genome at all\n";
  ScratchDirectory dir;
  const std::string file = dir / "genome";
  WriteFile(file, lines + "NOP\n");
  auto world = std::make_unique<engine::World>();
  std::ostringstream console;
  std::ostringstream warnings;
  LoadGenome(*world, 1, 0, file, 1, console, warnings);
  EXPECT_EQ(world->cells[1].length, 1);
  std::istringstream shown(warnings.str());
  std::vector<std::string> warningLines;
  for (std::string line; std::getline(shown, line);) warningLines.push_back(line);
  ASSERT_EQ(warningLines.size(), static_cast<size_t>(warningLinesPerFile) + 1);
  EXPECT_EQ(warningLines[warningLinesPerFile - 1], "warning: " + file + ", line " +
                                                       std::to_string(warningLinesPerFile) +
                                                       ": \"no\" is no mnemonic; the line is skipped");
  EXPECT_EQ(warningLines.back(), "warning: " + file + ": " + std::to_string(5000 - warningLinesPerFile) +
                                     " more lines that are no mnemonic are skipped");
}

// The record is set up even when there is no line to read. Nothing is echoed, whereas a file with
// one empty line echoes a line end.
TEST(GenomeFile, EmptyFileGivesALiveCellOfLengthZero) {
  const Loaded loaded = LoadText("");
  const engine::Cell& cell = loaded.world->cells[1];
  EXPECT_EQ(loaded.echo, "");
  EXPECT_EQ(cell.alive, 1);
  EXPECT_EQ(cell.length, 0);
  EXPECT_EQ(NameOf(cell), "0000---");
}

TEST(GenomeFile, ResetsTheRecordButKeepsTheStack) {
  ScratchDirectory dir;
  WriteFile(dir / "genome", "NOP\nNOP\nNOP\n");
  auto world = std::make_unique<engine::World>();
  engine::Cell& cell = world->cells[3];
  // Each field starts with a value the load would not give it, so a field that was not reset would
  // show up below.
  cell.daughterStart = 500;
  cell.daughterLength = 20;
  cell.sp = 4;
  cell.registers = {1, 2, 3, 4};
  cell.stack = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0};
  cell.age = 77;
  cell.ipMark = 12;
  cell.flags = engine::flagMutant;
  cell.reserved.fill(0xAA);
  cell.name = {7, {'0', '0', '2', '0', 'A', 'A', 'B'}};
  std::ostringstream console;
  LoadGenome(*world, 3, 40, dir / "genome", 7, console);

  EXPECT_EQ(cell.start, 40);
  EXPECT_EQ(cell.ip, 40);
  EXPECT_EQ(cell.length, 3);
  EXPECT_EQ(cell.daughterStart, 0);
  EXPECT_EQ(cell.daughterLength, 0);
  EXPECT_EQ(cell.sp, 0);
  EXPECT_EQ(cell.registers, (std::array<int16_t, 4>{}));
  // The stack's words stay although sp goes back to 0.
  EXPECT_EQ(cell.stack, (std::array<int16_t, 10>{9, 8, 7, 6, 5, 4, 3, 2, 1, 0}));
  EXPECT_EQ(cell.age, 0);
  EXPECT_EQ(cell.ipMark, 0);
  // The flags are replaced rather than added to: the Mutant flag set above is gone.
  EXPECT_EQ(cell.flags, engine::flagNewStrain | engine::flagNamed);
  EXPECT_EQ(cell.color, 7);
  EXPECT_EQ(NameOf(cell), "0003---");
  EXPECT_EQ(cell.reserved, (std::array<uint8_t, 7>{}));
}

TEST(GenomeFile, WritePositionWrapsThroughThePool) {
  auto world = std::make_unique<engine::World>();
  // None of the three instructions gives -1, so a word that still holds it was not written.
  world->pool.fill(-1);
  ScratchDirectory dir;
  WriteFile(dir / "genome", "INC_AX\nINC_BX\nINC_CX\n");
  std::ostringstream console;
  LoadGenome(*world, 1, 31998, dir / "genome", 1, console);
  EXPECT_EQ(world->pool[31998], 0x0301);
  EXPECT_EQ(world->pool[31999], 0x0302);
  // The third word belongs at 31998 + 2 = 32000, which wraps to 0. The array does have an element
  // 32000, so a missing wrap would write there unnoticed but for the last check.
  EXPECT_EQ(world->pool[0], 0x0303);
  EXPECT_EQ(world->pool[32000], -1) << "the word past the pool is never written";
}

TEST(GenomeFile, NameOfALongGenomeIsCutToSevenCharacters) {
  std::string lines;
  for (int i = 0; i < 10000; ++i) lines += "NOP\n";
  const Loaded loaded = LoadText(lines);
  EXPECT_EQ(loaded.world->cells[1].length, 10000);
  // The length takes at least four digits and three dashes follow: 10000--- has eight characters,
  // so the last dash is lost.
  EXPECT_EQ(NameOf(loaded.world->cells[1]), "10000--");
}

TEST(GenomeFile, AFileThatCannotBeReadEndsTheProgram) {
  ScratchDirectory dir;
  struct Case {
    std::string file;
    int errorNumber;
    const char* description;
  };
  const Case cases[] = {
      {dir.path.string(), EISDIR, "Is a directory"},  // a directory opens but every read fails
      {dir / "absent", ENOENT, "No such file or directory"},
  };
  for (const Case& c : cases) {
    auto world = std::make_unique<engine::World>();
    std::ostringstream console;
    const common::FatalError error = testing::FatalErrorOf([&] { LoadGenome(*world, 1, 0, c.file, 1, console); });
    EXPECT_EQ(std::string(error.what()),
              c.file + ": " + c.description + " (error " + std::to_string(c.errorNumber) + ")");
    EXPECT_EQ(error.exitCode, c.errorNumber) << c.file;
  }
}

}  // namespace
}  // namespace poolsim::genomes
