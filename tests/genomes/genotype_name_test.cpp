// Genotype names, bank paths and the listing of a bank's directories: the one rule that banking,
// the viewers, the census, bankreport and the lab all read a bank by.
#include "genomes/genotype_name.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "files.h"
#include "genomes/bank_directory.h"
#include "scratch_directory.h"

namespace poolsim::genomes {
namespace {

namespace fs = std::filesystem;

TEST(GenotypeName, OnlyTheFormsBankingWritesAreBankNames) {
  struct Case {
    const char* name;
    bool genotypeName;                       // IsGenotypeName
    bool fileOf23;                           // IsGenotypeFileName(name, 23)
    std::optional<int32_t> fileLength;       // LengthOfGenotypeFileName: the lab takes it for a genotype file
    std::optional<int32_t> directoryLength;  // LengthOfDirectoryName
  };
  const Case cases[] = {
      {"0023AAB", true, false, std::nullopt, std::nullopt},
      {"0023aab", false, false, std::nullopt, std::nullopt},        // the viewer upper-cases a typed name first
      {"0023-1a2b3c4d", false, false, std::nullopt, std::nullopt},  // a genome's key
      {"002OAAB", false, false, std::nullopt, std::nullopt},
      {"0023---", false, false, std::nullopt, std::nullopt},
      {"G0023.AAB", false, true, 23, std::nullopt},
      {"G0023.AAB~", false, false, 23, std::nullopt},  // an editor's backup: recognised, never listed
      {"G0023.aab", false, false, 23, std::nullopt},
      {"G0022.AAB", false, false, 22, std::nullopt},
      {"G0023.", false, false, 23, std::nullopt},
      {".G0023.AAB", false, false, std::nullopt, std::nullopt},  // a genotype file being written
      {"G0023", false, false, std::nullopt, 23},
      {"G023", false, false, std::nullopt, std::nullopt},
      {"G00230", false, false, std::nullopt, std::nullopt},
      {"g0023", false, false, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(IsGenotypeName(c.name), c.genotypeName);
    EXPECT_EQ(IsGenotypeFileName(c.name, 23), c.fileOf23);
    EXPECT_EQ(LengthOfGenotypeFileName(c.name), c.fileLength);
    EXPECT_EQ(LengthOfDirectoryName(c.name), c.directoryLength);
  }
}

TEST(GenotypeName, NamesAndPathsOfALength) {
  EXPECT_EQ(GenotypePath("BANK", "0023AAB"), "BANK/G0023/G0023.AAB");
  EXPECT_EQ(LengthDirectoryPath("run/BANK", 7), "run/BANK/G0007");
  EXPECT_EQ(GenotypeFilePrefix(4096), "G4096.");
  EXPECT_EQ(AncestorName(23), "0023---");
  EXPECT_TRUE(IsAncestorName(AncestorName(23)));
  EXPECT_EQ(LengthOfName("0023AAB"), 23);
  EXPECT_EQ(LengthOfName("02x3AAB"), 2);
  // Banking names a cell after the file as it stands: a short or small-letter extension included,
  // padded to three characters.
  EXPECT_EQ(GenotypeNameOfFile(23, "G0023.AAB"), "0023AAB");
  EXPECT_EQ(GenotypeNameOfFile(23, "G0023.ab"), "0023ab ");
  EXPECT_EQ(CodeOfGenotypeFile("G0023.AAB"), 1);
  EXPECT_EQ(CodeOfGenotypeFile("G0023.aac"), 2);
  EXPECT_EQ(GenotypeLetters(GenotypeCode("ZZZ")), "ZZZ");
}

TEST(BankDirectory, ListsTheEntriesOfAKindInNameOrderFollowingLinks) {
  testing::ScratchDirectory scratch;
  const fs::path folder = scratch.path / "G0023";
  fs::create_directories(folder / "G0023.AAC");
  for (const char* name : {"G0023.AAB", "G0023.AAA", "X0023.AAA", "G0022.AAA"}) testing::WriteFile(folder / name, "");
  fs::create_symlink(folder / "G0023.AAA", folder / "G0023.AAD");
  fs::create_symlink(folder / "gone", folder / "G0023.AAE");  // leads nowhere: of neither kind

  std::error_code error;
  EXPECT_EQ(ListBankEntries(folder, "G0023.", BankEntryKind::regularFile, error),
            (std::vector<std::string>{"G0023.AAA", "G0023.AAB", "G0023.AAD"}));
  EXPECT_FALSE(error);
  EXPECT_EQ(ListBankEntries(folder, "G", BankEntryKind::directory, error), std::vector<std::string>{"G0023.AAC"});
  EXPECT_TRUE(ListBankEntries(scratch.path / "absent", "G", BankEntryKind::directory, error).empty());
  EXPECT_TRUE(error);
}

}  // namespace
}  // namespace poolsim::genomes
