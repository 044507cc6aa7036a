// poollab run as a user runs it: the command line, bad input, and the outputs that other programs
// read (poolsim, Python's json).
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "files.h"
#include "run_poolsim.h"
#include "scratch_directory.h"
#include "tools/poollab/genome_source.h"

namespace poolsim::poollab {
namespace {

using testing::ProgramRun;
using testing::RunIn;

const std::filesystem::path lab = testing::BuiltProgram("poollab");
const std::string fixtures = std::string(POOLSIM_SOURCE_DIR) + "/tests/fixtures/";

size_t Lines(const std::string& text) { return static_cast<size_t>(std::count(text.begin(), text.end(), '\n')); }

TEST(PoollabProgramTest, EverySubcommandHasHelpAndABadCommandLineExitsWithTwo) {
  testing::ScratchDirectory scratch;
  for (const std::string sub : {"show", "test", "trace", "census", "phylogeny", "compete"}) {
    const ProgramRun help = RunIn(scratch.path, lab, sub + " --help");
    EXPECT_EQ(help.exitCode, 0) << sub;
    EXPECT_NE(help.out.find("Usage: poollab " + sub), std::string::npos) << help.out;
    EXPECT_EQ(help.err, "");
  }
  for (const std::string& arguments : std::vector<std::string>{
           "", "grow Cell.1", "show", "test Cell.1 --cycles 0", "trace Cell.1 --steps x", "phylogeny BANK --format tsv",
           "census", "show Cell.1 --colour", "test Cell.1 --copies 2", "compete Cell.1",
           "compete Cell.1 Cell.1 --start 10", "test " + fixtures + "genome_ten.txt --as-saved",
           "compete " + fixtures + "genome_ten.txt " + fixtures + "genome_ten.txt --start 2000:100"}) {
    const ProgramRun run = RunIn(scratch.path, lab, arguments);
    EXPECT_EQ(run.exitCode, 2) << arguments;
    EXPECT_EQ(run.out, "") << arguments;
    EXPECT_NE(run.err, "") << arguments;
  }
}

// poollab carries the version poolsim reports, as every program of the build does.
TEST(PoollabProgramTest, VersionIsPoolsims) {
  testing::ScratchDirectory scratch;
  const ProgramRun poolsim = RunIn(scratch.path, testing::BuiltProgram("poolsim"), "--version");
  ASSERT_EQ(poolsim.out.rfind("poolsim ", 0), 0u) << poolsim.out;
  const ProgramRun version = RunIn(scratch.path, lab, "--version");
  EXPECT_EQ(version.exitCode, 0);
  EXPECT_EQ(version.out, "poollab " + poolsim.out.substr(poolsim.out.find(' ') + 1));
  EXPECT_EQ(version.err, "");
}

// The census of a save is the --abundance table of the cycle it was saved at: the same genotypes
// under the same names in the same order. Once the two counted apart, and a live genotype carried a
// bank name in one and none in the other.
TEST(PoollabProgramTest, CensusOfASaveIsTheAbundanceRowsOfItsCycle) {
  testing::ScratchDirectory scratch;
  testing::CopyAncestors(scratch.path, testing::oneEndedPair);
  const ProgramRun run = RunIn(scratch.path, testing::BuiltProgram("poolsim"),
                               "--display=none --cycles=3000 --seed=5 --set banker=1 --save=run --abundance=ab.csv "
                               "--census=census.csv");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  std::istringstream abundance(testing::ReadFile(scratch / "ab.csv"));
  std::vector<std::string> expected;
  for (std::string line; std::getline(abundance, line);) {
    // cycle,genotype,length,count,parent: the census has count,length,genotype,lowest_slot,key.
    std::vector<std::string> fields;
    std::istringstream cells(line);
    for (std::string field; std::getline(cells, field, ',');) fields.push_back(field);
    if (fields.size() < 4 || fields[0] != "3000") continue;
    expected.push_back(fields[3] + "," + fields[2] + "," + fields[1]);
  }
  ASSERT_GT(expected.size(), 1u);

  const ProgramRun census = RunIn(scratch.path, lab, "census run --bank BANK --csv");
  ASSERT_EQ(census.exitCode, 0) << census.err;
  std::istringstream rows(census.out);
  std::vector<std::string> got;
  std::string line;
  std::getline(rows, line);
  while (std::getline(rows, line)) got.push_back(line.substr(0, line.rfind(',', line.rfind(',') - 1)));
  EXPECT_EQ(got, expected);
  // poolsim's own census at the end of the run is the lab's of its save.
  EXPECT_EQ(testing::ReadFile(scratch / "census.csv"), census.out);

  // Without --bank the census finds the run's own bank beside the save, as the save names it; a
  // save whose bank is gone still gets its census, by the genomes' keys.
  const ProgramRun own = RunIn(scratch.path, lab, "census run --csv");
  EXPECT_EQ(own.out, census.out) << own.err;
  const ProgramRun fromAbove =
      RunIn(scratch.path.parent_path(), lab, "census " + scratch.path.filename().string() + "/run --csv");
  EXPECT_EQ(fromAbove.out, census.out) << fromAbove.err;
  std::filesystem::rename(scratch / "BANK", scratch / "BANK.old");
  const ProgramRun gone = RunIn(scratch.path, lab, "census run --csv");
  EXPECT_EQ(gone.exitCode, 0) << gone.err;
  EXPECT_EQ(gone.out.find("AA"), std::string::npos) << gone.out;
}

// The bank of a run with another bank name is found by the name its checkpoint carries.
TEST(PoollabProgramTest, CensusFindsTheBankTheSaveNames) {
  testing::ScratchDirectory scratch;
  testing::CopyAncestors(scratch.path, testing::oneEndedPair);
  const ProgramRun run =
      RunIn(scratch.path, testing::BuiltProgram("poolsim"),
            "--display=none --cycles=3000 --seed=5 --set banker=1 --set geneBankName=OWN --save=run --quiet");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const ProgramRun named = RunIn(scratch.path, lab, "census run --bank OWN --csv");
  ASSERT_EQ(named.exitCode, 0) << named.err;
  ASSERT_NE(named.out.find("AA"), std::string::npos) << "the run banked nothing: " << named.out;
  const ProgramRun own = RunIn(scratch.path, lab, "census run --csv");
  EXPECT_EQ(own.out, named.out) << own.err;
}

TEST(PoollabProgramTest, ABadFileGetsOneLineNamingItAndExitCodeOneAndNothingIsWritten) {
  testing::ScratchDirectory scratch;
  testing::CopyAncestors(scratch.path, testing::oneEndedPair);
  const std::string genotype = testing::ReadFile(fixtures + "G0021.AAB");
  std::filesystem::create_directories(scratch.path / "adir");
  testing::WriteFile(scratch / "G0021.AAB", genotype.substr(0, 150));
  testing::WriteFile(scratch / "header.G", genotype.substr(0, 100));
  testing::WriteFile(scratch / "notes.txt", "this is no genome\nat all\n");
  testing::WriteFile(scratch / "binary", std::string("\x00\x01\x02TEMP_AX_AX\n", 14));
  // A bank with one genotype file cut short, and a save whose pool file is cut short.
  std::filesystem::create_directories(scratch.path / "BANK/G0021");
  testing::WriteFile(scratch / "BANK/G0021/G0021.AAA", genotype);
  testing::WriteFile(scratch / "BANK/G0021/G0021.AAB", genotype.substr(0, 160));
  ASSERT_EQ(
      RunIn(scratch.path, testing::BuiltProgram("poolsim"), "--display=none --cycles=10 --seed=1 --save=run").exitCode,
      0);
  testing::WriteFile(scratch / "cut.sv1", testing::ReadFile(scratch / "run.sv1").substr(0, 1000));
  std::filesystem::copy_file(scratch / "run.sv2", scratch / "cut.sv2");
  std::filesystem::copy_file(scratch / "run.sv3", scratch / "cut.sv3");

  struct Case {
    std::string arguments;
    std::string named;  // the file the message names
    std::string fault;
  };
  const std::vector<Case> cases = {
      {"show missing", "missing", "no such file"},
      {"show Cell.1 adir", "adir", "is a directory"},
      {"show G0021.AAB", "G0021.AAB", "cut short"},
      {"show header.G", "header.G", "cut short"},
      {"show notes.txt", "notes.txt", "not a genome"},
      {"test binary", "binary", "not a genome"},
      {"test Cell.1 --host G0021.AAB", "G0021.AAB", "cut short"},
      {"trace helix.img", "helix.img", "not a genome"},
      {"show run@2000", "run@2000", "not live"},
      {"show cut@1", "cut.sv1", "1000 bytes"},
      {"census cut", "cut.sv1", "1000 bytes"},
      {"census missing", "missing", "no saved run"},
      {"census run --bank Cell.1", "Cell.1", "not a directory"},
      {"phylogeny missing", "missing", "no such directory"},
      {"phylogeny BANK", "BANK/G0021/G0021.AAB", "cut short"},
  };
  for (const Case& c : cases) {
    const ProgramRun run = RunIn(scratch.path, lab, c.arguments);
    EXPECT_EQ(run.exitCode, 1) << c.arguments;
    EXPECT_EQ(run.out, "") << c.arguments;
    EXPECT_EQ(Lines(run.err), 1u) << c.arguments << ": " << run.err;
    EXPECT_NE(run.err.find(c.named + ": "), std::string::npos) << c.arguments << ": " << run.err;
    EXPECT_NE(run.err.find(c.fault), std::string::npos) << c.arguments << ": " << run.err;
  }
}

TEST(PoollabProgramTest, AGenomeTextLineThatIsNoMnemonicIsSkippedWithAWarningNamingIt) {
  testing::ScratchDirectory scratch;
  testing::WriteFile(scratch / "typo", "; a remark\nINC_AX\nINC_BXX\nSPAWN\n");
  const ProgramRun run = RunIn(scratch.path, lab, "test typo --host typo --cycles 10");
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.out.find("(0002---, 2 words)"), std::string::npos) << run.out;
  // Once for each time the file is read.
  const std::string warning = "poollab: warning: typo, line 3: \"INC_BXX\" is no mnemonic; the line is skipped\n";
  EXPECT_EQ(run.err, warning + warning);
}

TEST(PoollabProgramTest, ShownGenomeOfAGenotypeFileLoadsInPoolsimWhichBanksTheSameGenotypeAgain) {
  testing::ScratchDirectory scratch;
  testing::CopyAncestors(scratch.path, testing::oneEndedPair);
  std::filesystem::remove(scratch.path / "Cell.2");
  // 0017AAC: a mutant of the second ancestor that breeds true, from the same bank as the parasite.
  const std::string genotype = fixtures + "G0017.AAC";
  const ProgramRun shown = RunIn(scratch.path, lab, "show --genome '" + genotype + "'");
  ASSERT_EQ(shown.exitCode, 0) << shown.err;
  testing::WriteFile(scratch / "Cell.1", shown.out);

  const ProgramRun run = RunIn(scratch.path, testing::BuiltProgram("poolsim"),
                               "--display=none --cycles=2000 --seed=3 --set banker=1 --set errorRate=32767");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const GenomeRead banked = ReadGenome(scratch / "BANK/G0017/G0017.AAA");
  const GenomeRead original = ReadGenome(genotype);
  ASSERT_TRUE(banked.genome) << banked.failure.message;
  ASSERT_TRUE(original.genome) << original.failure.message;
  EXPECT_TRUE(SameGenome(banked.genome->words, original.genome->words));
  EXPECT_EQ(banked.genome->header.parent, "0017---");

  // The listing: a title, the header's fields, and one line per word with its offset and hex.
  const ProgramRun listing = RunIn(scratch.path, lab, "show '" + genotype + "'");
  ASSERT_EQ(listing.exitCode, 0);
  std::istringstream lines(listing.out);
  std::string line;
  while (std::getline(lines, line) && line != "offset word mnemonic") {
  }
  size_t offset = 0;
  for (; std::getline(lines, line); ++offset) {
    std::istringstream fields(line);
    size_t shownOffset = 0;
    std::string hex, mnemonic;
    fields >> shownOffset >> hex >> mnemonic;
    ASSERT_LT(offset, original.genome->words.size());
    EXPECT_EQ(shownOffset, offset);
    EXPECT_EQ(std::stoul(hex, nullptr, 16), original.genome->words[offset]);
  }
  EXPECT_EQ(offset, original.genome->words.size());
}

TEST(PoollabProgramTest, JsonVerdictIsOneObjectThatPythonReads) {
  testing::ScratchDirectory scratch;
  testing::CopyAncestors(scratch.path, testing::oneEndedPair);
  if (std::system("/usr/bin/python3 -c '' 2>/dev/null") != 0) GTEST_SKIP() << "no /usr/bin/python3";
  const ProgramRun run = RunIn(scratch.path, lab, "test '" + fixtures + "G0021.AAB' --host Cell.1 --json");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(Lines(run.out), 1u);
  testing::WriteFile(scratch / "verdict.json", run.out);
  const ProgramRun read = RunIn(scratch.path, "/usr/bin/python3",
                                "-c 'import json; o = json.load(open(\"verdict.json\")); "
                                "print(o[\"verdict\"], o[\"host\"], o[\"alone\"][\"breedsTrue\"], "
                                "o[\"withHost\"][\"breedsTrue\"])'");
  EXPECT_EQ(read.exitCode, 0) << read.err;
  EXPECT_EQ(read.out, "parasite Cell.1 False True\n");
}

}  // namespace
}  // namespace poolsim::poollab
