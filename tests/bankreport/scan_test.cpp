#include "tools/bankreport/bank_scan.h"

#include <gtest/gtest.h>

#include <sstream>

#include "bank_fixture.h"

namespace poolsim::bankreport {
namespace {

class ScanTest : public BankFixture {
 protected:
  BankTable Scan() {
    BankTable table;
    std::ostringstream console;
    std::ostringstream warnings;
    const std::optional<ReportFailure> failure = ScanBank(bank_, table, console, warnings);
    EXPECT_FALSE(failure.has_value()) << failure->message;
    EXPECT_EQ(console.str(), "Generating Table...\n");
    return table;
  }
  static std::vector<std::string> Names(const BankTable& table) {
    std::vector<std::string> names;
    for (const BankEntry& entry : table.entries) names.push_back(entry.name);
    return names;
  }
};

TEST_F(ScanTest, ReadsEveryLengthDirectoryIntoNameOrderAndCountsLengths) {
  AddGenotype("G0020/G0020.AAB", "0020AAB", "0020AAA", 30);
  AddGenotype("G0020/G0020.AAA", "0020aaa", "0019aaa", 20);  // upper-cased on reading
  AddGenotype("G0019/G0019.AAA", "0019AAA", "0019---", 10);
  const BankTable table = Scan();
  EXPECT_EQ(Names(table), (std::vector<std::string>{"0019AAA", "0020AAA", "0020AAB"}));
  EXPECT_EQ(table.entries[1].parent, "0019AAA");
  EXPECT_EQ(table.entries[1].cycle, 20);
  EXPECT_FALSE(table.entries[1].visited);
  EXPECT_EQ(table.lengthCount[19], 1u);
  EXPECT_EQ(table.lengthCount[20], 2u);
  EXPECT_EQ(table.lengthCount[0], 0u);
}

TEST_F(ScanTest, ReadsOnlyGFilesInGDirectories) {
  AddGenotype("GAMES/GX", "0100AAA", "0100---", 1);  // any G directory, any G file
  AddGenotype("G0020/G0020.AAA", "0020AAA", "0020---", 2);
  WriteFile("GARBAGE", "a file, not a directory");
  WriteFile("G0020/README", "not a genotype");
  WriteFile("G0020/g0020.AAC", "lower-case g: not a genotype");
  std::filesystem::create_directories(bank_ / "G0020/GSUB");  // directories inside are skipped
  AddGenotype("BANK2/G0021.AAA", "0021AAA", "0021---", 3);    // not a G directory
  AddGenotype("0023AAA.G", "0023AAA", "0023---", 4);          // top-level files are skipped
  EXPECT_EQ(Names(Scan()), (std::vector<std::string>{"0020AAA", "0100AAA"}));
}

TEST_F(ScanTest, EqualNamesKeepTheOrderOfReading) {
  // Directories are read in ascending name order and so are their files, whatever order the
  // file system keeps them in; the exchange procedure then decides between equal names.
  AddGenotype("G0020/G0020.AAA", "0020AAA", "first", 1);
  AddGenotype("GAMES/G0020.AAA", "0020AAA", "second", 2);
  AddGenotype("GAMES/G0019.AAA", "0020AAA", "third", 3);
  AddGenotype("G0010/G0010.AAA", "0020AAA", "fourth", 4);
  std::vector<BankEntry> read = {
      {"0020AAA", "FOURTH", 4}, {"0020AAA", "FIRST", 1}, {"0020AAA", "THIRD", 3}, {"0020AAA", "SECOND", 2}};
  const BankTable table = Scan();
  ASSERT_EQ(table.entries.size(), read.size());
  // All keys are equal, so the procedure exchanges nothing: reading order is the result.
  for (size_t i = 0; i < read.size(); ++i) EXPECT_EQ(table.entries[i].parent, read[i].parent);
}

}  // namespace
}  // namespace poolsim::bankreport
