#include "genomes/gene_bank.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "common/little_endian.h"
#include "genomes/genotype_census.h"
#include "genomes/mnemonics.h"
#include "fatal_error_of.h"
#include "files.h"
#include "scratch_directory.h"

namespace poolsim::genomes {
namespace {

namespace fs = std::filesystem;
using testing::InScratchDirectory;
using testing::ReadFile;
using testing::WriteFile;

TEST(GenotypeCodes, LettersAndCodes) {
  struct Case {
    int16_t code;
    const char* letters;
  };
  // The letters are base 26 digits with A as 0: BAK is 1 * 676 + 0 * 26 + 10 = 686, and ZZZ is 25
  // * 676 + 25 * 26 + 25 = 17575, the highest code three capital letters can give.
  const Case cases[] = {{0, "AAA"}, {1, "AAB"}, {25, "AAZ"}, {26, "ABA"}, {676, "BAA"}, {686, "BAK"}, {17575, "ZZZ"}};
  for (const Case& c : cases) {
    EXPECT_EQ(GenotypeLetters(c.code), c.letters);
    EXPECT_EQ(GenotypeCode(c.letters), c.code) << c.letters;
  }
  // The last code lies well below 32767, so the 16-bit counter can step past it and end the loop.
  for (int16_t code = 0; code <= 17575; ++code) ASSERT_EQ(GenotypeCode(GenotypeLetters(code)), code);

  EXPECT_EQ(GenotypeCode(" aab "), 1) << "trimmed and upper-cased";
  EXPECT_EQ(GenotypeCode("ABCD"), GenotypeCode("ABC")) << "only three characters count";
  // A digit is the character less 'A', even below zero: '0' is 48 - 65 = -17 and '1' is -16, which
  // makes -11950 in all.
  EXPECT_EQ(GenotypeCode("001"), -17 * 676 - 17 * 26 - 16) << "digits count below A";
  // Bytes count as unsigned, so 0xFF gives 255 - 65 = 190; the sum 133570 wraps to 133570 - 2 *
  // 65536 = 2498.
  EXPECT_EQ(GenotypeCode("\xFF\xFF\xFF"), static_cast<int16_t>(190 * 676 + 190 * 26 + 190)) << "16-bit wrap";
}

std::string NameOf(const engine::Cell& cell) { return std::string(cell.name.chars.data(), cell.name.length); }

// The copy has no bounds check, so text must fit the name's character array. Clearing the array
// first keeps the tail of a longer earlier name from staying behind.
void SetName(engine::Cell& cell, const std::string& text) {
  cell.name.length = static_cast<uint8_t>(text.size());
  cell.name.chars.fill(0);
  std::copy(text.begin(), text.end(), cell.name.chars.begin());
}

// The bank lives in a scratch directory that is the current directory, as in a real run.
class GeneBank : public ::testing::Test {
 protected:
  // BankCell does nothing while banker is off. The reading comes back in the header tests as
  // 14:05:09 and 07/04/93.
  void SetUp() override {
    world_->settings.banker = true;
    common::ClockReading reading;
    reading.year = 1993;
    reading.month = 7;
    reading.day = 4;
    reading.hour = 14;
    reading.minute = 5;
    reading.second = 9;
    clock_.fixed = reading;
  }

  // A live cell in slot whose genome is the given words at start.
  engine::Cell& PutCell(uint16_t slot, uint16_t start, const std::vector<uint16_t>& genome,
                        const std::string& name = "0020---") {
    engine::Cell& cell = world_->cells[slot];
    cell.alive = 1;
    cell.start = start;
    cell.length = static_cast<uint16_t>(genome.size());
    cell.flags = engine::flagNewStrain | engine::flagMutant;
    SetName(cell, name);
    for (size_t i = 0; i < genome.size(); ++i)
      world_->pool[(start + i) % engine::poolSize] = static_cast<int16_t>(genome[i]);
    return cell;
  }

  // A genotype file as the bank writes it, with the given genome words.
  static void PutGenotypeFile(const std::string& path, const std::vector<uint16_t>& genome) {
    fs::create_directories(fs::path(path).parent_path());
    // The genome starts at byte 128, behind a header that is left almost blank because matching
    // looks at the genome words alone.
    std::string bytes(128, '\0');
    bytes[0] = 7;
    for (const uint16_t word : genome) {
      // Low byte first: 0x0301 is stored as 01 03.
      bytes.push_back(static_cast<char>(word & 0xFF));
      bytes.push_back(static_cast<char>(word >> 8));
    }
    WriteFile(path, bytes);
  }

  // Directory listings come in no fixed order, hence the sort. Hidden names are included, so a
  // leftover temporary file would show up in the comparisons.
  static std::vector<std::string> FilesOf(const std::string& directory) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(directory)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }

  InScratchDirectory scratch_;
  std::unique_ptr<engine::World> world_ = std::make_unique<engine::World>();
  common::Clock clock_;
};

std::vector<uint16_t> Genome(int length, uint16_t seed) {
  std::vector<uint16_t> words;
  for (int i = 0; i < length; ++i)
    words.push_back(WordOfText(i % 2 ? "MOV_AX_BX" : "INC_CX") + static_cast<uint16_t>(seed << 8));
  return words;
}

TEST_F(GeneBank, FirstBankingCreatesTheTreeAndTheFile) {
  world_->counters.cycleCount = 4321;
  world_->counters.instructionCount = 999999999;
  // The settings below probe the width and sign of the header fields: -7 must come back negative,
  // and 65000 would turn negative if it were read as a signed 16-bit value.
  world_->counters.instructionBillions = 3;
  world_->settings.reapRange = 41;
  world_->settings.searchConstant = true;
  world_->settings.searchRange = -7;
  world_->settings.slicer = 65000;
  world_->settings.sliceAgerMax = 200;
  std::vector<uint16_t> genome = Genome(20, 0);
  genome[3] = 0xFFFF;  // stored exactly as it stands, not canonical
  // The genome runs over the end of the pool, so the file is right only if banking wraps as it
  // reads. The old name 0023--- must end up as the parent in the header.
  engine::Cell& cell = PutCell(1, 31990, genome, "0023---");
  cell.ipMark = 17;

  BankCell(*world_, 1, clock_);

  ASSERT_TRUE(fs::is_regular_file("BANK/G0020/G0020.AAA"));
  EXPECT_EQ(FilesOf("BANK/G0020"), std::vector<std::string>{"G0020.AAA"}) << "no temporary file left";
  EXPECT_EQ(NameOf(cell), "0020AAA");
  EXPECT_EQ(cell.flags, engine::flagNewStrain | engine::flagNamed) << "Named set, Mutant cleared";

  const std::string bytes = ReadFile("BANK/G0020/G0020.AAA");
  // A header of 128 bytes and 20 words of 2 bytes make 168.
  ASSERT_EQ(bytes.size(), 168u);
  for (int i = 0; i < 20; ++i)
    EXPECT_EQ(common::Get16(reinterpret_cast<const uint8_t*>(bytes.data()) + 128 + 2 * i), genome[i]) << i;
  const GenotypeHeader header = ReadGenotypeHeader("BANK/G0020/G0020.AAA");
  EXPECT_EQ(header.name, "0020AAA");
  EXPECT_EQ(header.parent, "0023---");
  EXPECT_EQ(header.time, "14:05:09");
  EXPECT_EQ(header.date, "07/04/93");
  EXPECT_EQ(header.cycle, 4321);
  EXPECT_EQ(header.instructionLow, 999999999);
  EXPECT_EQ(header.instructionBillions, 3);
  EXPECT_EQ(header.reapRange, 41);
  EXPECT_TRUE(header.searchConstant);
  EXPECT_EQ(header.searchRange, -7);
  EXPECT_EQ(header.slicer, 65000);
  EXPECT_EQ(header.sliceAgerMax, 200);
  EXPECT_EQ(header.ipMark, 17);
  // Bytes 73 to 127, the rest of the header, are zero.
  EXPECT_EQ(bytes.substr(73, 55), std::string(55, '\0'));
}

TEST_F(GeneBank, TheSameGenomeAgainIsNamedAndNothingIsWritten) {
  PutCell(1, 100, Genome(20, 0));
  BankCell(*world_, 1, clock_);
  const auto firstWrite = fs::last_write_time("BANK/G0020/G0020.AAA");

  // Differs only in bits its text does not show: unused fields, the high field bits, a high byte
  // 42 above the opcode.
  std::vector<uint16_t> lookalike = Genome(20, 0);
  // Sets bits 2, 3, 6 and 7 of the low byte, none of which changes the text of this instruction.
  lookalike[0] = static_cast<uint16_t>(lookalike[0] | 0x00C0 | 0x000C);
  lookalike[1] = static_cast<uint16_t>(lookalike[1] + 42 * 256);
  engine::Cell& twin = PutCell(2, 5000, lookalike, "0020AAA");
  twin.flags = engine::flagMutant;
  BankCell(*world_, 2, clock_);

  EXPECT_EQ(FilesOf("BANK/G0020"), std::vector<std::string>{"G0020.AAA"});
  // The file list alone would not reveal a rewrite under the same name; the unchanged write time
  // does.
  EXPECT_EQ(fs::last_write_time("BANK/G0020/G0020.AAA"), firstWrite);
  EXPECT_EQ(NameOf(twin), "0020AAA");
  EXPECT_EQ(twin.flags, engine::flagMutant | engine::flagNamed) << "a match leaves Mutant alone";
}

// Which files take part, and the code of the next genotype: one above the highest code of any
// genotype file, whether or not it matched, never filling a gap.
TEST_F(GeneBank, NextCodeFollowsTheHighestCodePresent) {
  struct Case {
    const char* what;
    std::vector<std::string> files;  // in BANK/G0020, none holding the cell's genome
    const char* written;
  };
  // The next code is the highest one plus 1, starting from AAA: AAZ is 25, so 26 or ABA follows,
  // and AZZ is 675, so 676 or BAA follows. The name 001 gives -11950, which does not pull the next
  // code below 0. To count, a name must begin with exactly G0020. in that case.
  const Case cases[] = {
      {"empty directory", {}, "G0020.AAA"},
      {"a gap stays", {"G0020.AAA", "G0020.AAC"}, "G0020.AAD"},
      {"after AAZ comes ABA", {"G0020.AAZ"}, "G0020.ABA"},
      {"after AZZ comes BAA", {"G0020.AZZ"}, "G0020.BAA"},
      {"a stray file counts", {"G0020.BAK"}, "G0020.BAL"},
      {"lower-case letters count", {"G0020.aab"}, "G0020.AAC"},
      {"digits give a negative code", {"G0020.001"}, "G0020.AAA"},
      {"other names do not count", {"g0020.ZZZ", "H0020.ZZZ", "G0020ZZZ", "G0021.ZZZ", ".G0020.ZZZ"}, "G0020.AAA"},
  };
  for (const Case& c : cases) {
    // Codes left by the previous case would otherwise raise the next one.
    fs::remove_all("BANK");
    for (const std::string& name : c.files) PutGenotypeFile("BANK/G0020/" + name, Genome(20, 1));
    engine::Cell& cell = PutCell(1, 0, Genome(20, 0));
    BankCell(*world_, 1, clock_);
    EXPECT_TRUE(fs::is_regular_file(std::string("BANK/G0020/") + c.written)) << c.what;
    // Skips the six characters of G0020. to leave the three letters.
    EXPECT_EQ(NameOf(cell), "0020" + std::string(c.written).substr(6)) << c.what;
    EXPECT_EQ(FilesOf("BANK/G0020").size(), c.files.size() + 1) << c.what;
  }
}

TEST_F(GeneBank, ADirectoryNamedLikeAGenotypeIsSkipped) {
  // As a file this name would count as code 17575 and push the new genotype far beyond AAA.
  fs::create_directories("BANK/G0020/G0020.ZZZ");
  PutCell(1, 0, Genome(20, 0));
  BankCell(*world_, 1, clock_);
  EXPECT_TRUE(fs::is_regular_file("BANK/G0020/G0020.AAA"));
}

// Files are compared in ascending name order whatever order the directory lists them in, and
// the first match names the cell with its extension as it stands.
TEST_F(GeneBank, FirstMatchInNameOrderNamesTheCell) {
  for (const char* name : {"G0020.bak", "G0020.AAC", "G0020.AAB"})
    PutGenotypeFile(std::string("BANK/G0020/") + name, Genome(20, 0));
  PutGenotypeFile("BANK/G0020/G0020.AAA", Genome(20, 1));
  engine::Cell& cell = PutCell(1, 0, Genome(20, 0));
  BankCell(*world_, 1, clock_);
  EXPECT_EQ(NameOf(cell), "0020AAB");

  fs::remove("BANK/G0020/G0020.AAB");
  fs::remove("BANK/G0020/G0020.AAC");
  BankCell(*world_, 1, clock_);
  EXPECT_EQ(NameOf(cell), "0020bak") << "no upper-casing of a matched name";
  EXPECT_EQ(FilesOf("BANK/G0020").size(), 2u);
}

// A file cut short matches nothing (its code still counts); reading never goes past the buffer.
TEST_F(GeneBank, ShortFilesAndLongCountsAreRefused) {
  const std::vector<uint16_t> genome = Genome(20, 0);
  PutGenotypeFile("BANK/G0020/G0020.AAA", genome);
  fs::resize_file("BANK/G0020/G0020.AAA", 128 + 2 * 20 - 1);
  engine::Cell& cell = PutCell(1, 0, genome);
  BankCell(*world_, 1, clock_);
  EXPECT_EQ(NameOf(cell), "0020AAB");

  // Room for the longest genome only: a read of 4097 words would run past it.
  std::array<uint16_t, 4096> words;
  words.fill(0x1111);
  const auto before = words;
  EXPECT_FALSE(ReadGenomeWords("BANK/G0020/G0020.AAA", 20, words.data()));
  EXPECT_FALSE(ReadGenomeWords("BANK/G0020/absent", 1, words.data()));
  PutGenotypeFile("BANK/long", std::vector<uint16_t>(4097, 0x0301));
  EXPECT_FALSE(ReadGenomeWords("BANK/long", 4097, words.data()));
  EXPECT_FALSE(ReadGenomeWords("BANK/long", -1, words.data()));
  EXPECT_EQ(words, before);
  ASSERT_TRUE(ReadGenomeWords("BANK/long", 4096, words.data()));
  EXPECT_EQ(words[4095], 0x0301);
}

// Found by fuzzing: a count of 0 read nothing and so never looked at the file's size, and a cell of
// length 0 matched a file cut short inside its header (an empty file included).
TEST_F(GeneBank, AFileCutInsideItsHeaderHoldsNoGenomeAtAll) {
  for (const uintmax_t size : {0, 1, 127}) {
    PutGenotypeFile("BANK/G0000/G0000.AAA", {});
    fs::resize_file("BANK/G0000/G0000.AAA", size);
    EXPECT_FALSE(ReadGenomeWords("BANK/G0000/G0000.AAA", 0, nullptr)) << size;
    engine::Cell& cell = PutCell(1, 0, {});
    EXPECT_FALSE(MatchGenotype(*world_, 1, "BANK/G0000/G0000.AAA")) << size;
    EXPECT_EQ(NameOf(cell), "0020---") << size;
  }
  PutGenotypeFile("BANK/G0000/G0000.AAA", {});
  EXPECT_TRUE(ReadGenomeWords("BANK/G0000/G0000.AAA", 0, nullptr)) << "a whole header and no genome";
}

TEST_F(GeneBank, ALengthZeroCellMatchesAnyFileOfItsDirectory) {
  // The three words in the file are not looked at: a cell of length 0 takes the name of the first
  // whole file in G0000, and no new file is written.
  PutGenotypeFile("BANK/G0000/G0000.AAC", Genome(3, 5));
  engine::Cell& cell = PutCell(1, 0, {});
  BankCell(*world_, 1, clock_);
  EXPECT_EQ(NameOf(cell), "0000AAC");
}

TEST_F(GeneBank, NothingHappensWithTheBankerOffOrNoBankName) {
  engine::Cell& cell = PutCell(1, 0, Genome(20, 0));
  const uint8_t flags = cell.flags;
  world_->settings.banker = false;
  BankCell(*world_, 1, clock_);
  world_->settings.banker = true;
  world_->settings.geneBankName = "";
  BankCell(*world_, 1, clock_);
  // The bank's relative paths resolve in this directory, so even an empty BANK tree would be
  // noticed.
  EXPECT_TRUE(fs::is_empty(scratch_.path));
  EXPECT_EQ(NameOf(cell), "0020---");
  EXPECT_EQ(cell.flags, flags);
}

// Unlike a failed write, a failed header read does not end the program; the caller must check for
// the empty name.
TEST_F(GeneBank, HeaderReadsReportFailureAsAnEmptyName) {
  EXPECT_EQ(ReadGenotypeHeader("BANK/G0020/G0020.AAA").name, "");
  PutGenotypeFile("BANK/G0020/G0020.AAA", {});
  fs::resize_file("BANK/G0020/G0020.AAA", 127);
  EXPECT_EQ(ReadGenotypeHeader("BANK/G0020/G0020.AAA").name, "");
  EXPECT_EQ(ReadGenotypeHeader("BANK/G0020").name, "") << "a directory";
}

TEST_F(GeneBank, DivisionBanksThroughTheHook) {
  InstallBankHook(*world_, &clock_);
  // Set after the hook is installed, which shows that the bank name is read when a cell is banked.
  // The time checked below shows that the hook passes on the fixture's clock.
  world_->settings.geneBankName = "OTHER";
  PutCell(3, 0, Genome(6, 0));
  ASSERT_NE(world_->hooks.bankCell, nullptr);
  world_->hooks.bankCell(world_->hooks.bankContext, *world_, 3);
  EXPECT_EQ(ReadGenotypeHeader("OTHER/G0006/G0006.AAA").time, "14:05:09");
}

// A genotype that cannot be written ends the program with the error's number; no temporary
// file is left and the files already in the bank are untouched.
TEST_F(GeneBank, AFailedWriteEndsTheProgram) {
  PutGenotypeFile("BANK/G0020/G0020.AAA", Genome(20, 1));
  const std::string earlier = ReadFile("BANK/G0020/G0020.AAA");
  PutCell(1, 0, Genome(20, 0));
  // Past the limit a write fails with EFBIG instead of the signal ending the test.
  const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit limit{};
  getrlimit(RLIMIT_FSIZE, &limit);
  const rlimit previousLimit = limit;
  limit.rlim_cur = 150;
  setrlimit(RLIMIT_FSIZE, &limit);
  const common::FatalError tooLarge = testing::FatalErrorOf([&] { BankCell(*world_, 1, clock_); });
  setrlimit(RLIMIT_FSIZE, &previousLimit);
  std::signal(SIGXFSZ, previousHandler);
  EXPECT_EQ(std::string(tooLarge.what()), "BANK/G0020/G0020.AAB: File too large (error 27)");
  EXPECT_EQ(tooLarge.exitCode, EFBIG);
  EXPECT_EQ(FilesOf("BANK/G0020"), std::vector<std::string>{"G0020.AAA"});
  EXPECT_EQ(ReadFile("BANK/G0020/G0020.AAA"), earlier);

  // A bank name that is a file: no directory can be made below it.
  WriteFile("PLAIN", "x");
  world_->settings.geneBankName = "PLAIN";
  const common::FatalError noDirectory = testing::FatalErrorOf([&] { BankCell(*world_, 1, clock_); });
  EXPECT_EQ(std::string(noDirectory.what()), "PLAIN/G0020/G0020.AAA: Not a directory (error 20)");
  EXPECT_EQ(noDirectory.exitCode, ENOTDIR);
}

// The census of live genotypes must count as one genotype exactly what the bank stores as one, so
// that a run's genotype counts and its bank agree; records whose start lies past the pool, or whose
// genome runs past its end, are read wrapped, as the bank reads them.
TEST_F(GeneBank, TheCensusTellsGenomesApartAsTheBankDoes) {
  std::vector<uint16_t> lookalike = Genome(20, 0);
  lookalike[0] = static_cast<uint16_t>(lookalike[0] | 0x00C0 | 0x000C);
  PutCell(1, 100, Genome(20, 0));
  PutCell(2, 5000, lookalike);
  PutCell(3, 9000, Genome(20, 1));
  world_->cells[4] = world_->cells[1];
  world_->cells[4].start = 100 + engine::poolSize;  // from a damaged save: reads the words at 100
  PutCell(5, 31990, Genome(20, 0));                 // runs past the end into words 0..9
  PutCell(6, 12000, Genome(20, 2)).alive = 0;

  GenotypeCensus census = TakeGenotypeCensus(*world_);
  EXPECT_EQ(census.liveCells, 5);
  ASSERT_EQ(census.genotypes.size(), 2u);
  EXPECT_EQ(census.genotypes[0].count, 4);
  EXPECT_EQ(census.genotypes[0].firstSlot, 1);
  EXPECT_EQ(census.genotypes[1].count, 1);
  EXPECT_EQ(census.genotypes[1].firstSlot, 3);
  EXPECT_EQ(census.Dominant(), &census.genotypes[0]);
  const std::string key = GenomeKey(census.genotypes[0]);
  EXPECT_EQ(key.size(), 13u);
  EXPECT_EQ(key.substr(0, 5), "0020-");
  EXPECT_NE(key, GenomeKey(census.genotypes[1]));

  for (uint16_t slot = 1; slot <= 5; ++slot) BankCell(*world_, slot, clock_);
  for (uint16_t slot : {2, 4, 5}) EXPECT_EQ(NameOf(world_->cells[slot]), NameOf(world_->cells[1])) << slot;
  EXPECT_NE(NameOf(world_->cells[3]), NameOf(world_->cells[1]));
  EXPECT_EQ(FilesOf("BANK/G0020").size(), 2u);

  // A Named, unmutated cell whose genome is not its name's (a record from another bank) is told apart.
  PutCell(7, 15000, Genome(20, 2), "0020AAA").flags = engine::flagNamed;
  census = TakeGenotypeCensus(*world_);
  ASSERT_EQ(census.genotypes.size(), 3u);
  BankLookup lookup;
  const BankLookup::Entry first = lookup.Find("BANK", census.genotypes[0]);
  EXPECT_EQ(first.name, "0020AAA");
  EXPECT_EQ(first.parent, "0020---");
  EXPECT_EQ(lookup.Find("BANK", census.genotypes[1]).name, "0020AAB");
  EXPECT_EQ(census.genotypes[2].claimedName, "0020AAA");
  EXPECT_EQ(lookup.Find("BANK", census.genotypes[2]).name, "") << "the file holds another genome";
  EXPECT_EQ(world_->events.genotypesBanked, 2);
}

}  // namespace
}  // namespace poolsim::genomes
