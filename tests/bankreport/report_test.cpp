#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <sstream>

#include "bank_fixture.h"
#include "tools/bankreport/report_main.h"

namespace poolsim::bankreport {
namespace {

// A single byte, the lower left box corner of code page 437, so the reports are not UTF-8.
const std::string corner = "\xC0";

class ReportTest : public BankFixture {
 protected:
  // Both streams are emptied first, so the checks after a call see that run alone. The report
  // files stay in the bank, and the next run replaces them.
  int Run(const std::vector<std::string>& arguments = {}) {
    console_.str("");
    errors_.str("");
    return ReportMain(arguments, bank_, console_, errors_);
  }

  // The bank of the worked example: two descendants of 0023AAA, a second line of descent from
  // the root, and an orphan whose parent is not in the bank.
  void AddWorkedExample() const {
    AddGenotype("G0023/G0023.AAA", "0023AAA", "0023---", 500, 23);
    AddGenotype("G0023/G0023.AAB", "0023AAB", "0023AAA", 900, 23);
    AddGenotype("G0024/G0024.AAA", "0024AAA", "0023AAA", 700, 24);
    AddGenotype("G0025/G0025.AAA", "0025AAA", "0023---", 700, 25);
    AddGenotype("G0030/G0030.AAA", "0030AAA", "0029ZZZ", 100, 30);
  }

  std::ostringstream console_;
  std::ostringstream errors_;
};

TEST_F(ReportTest, WorkedExampleGivesAllThreeReportsByteForByte) {
  AddWorkedExample();
  ASSERT_EQ(Run(), 0) << errors_.str();
  EXPECT_EQ(console_.str(),
            "Generating Table...\n"
            "Creating Lineage Text...\n"
            "Creating Population Text...\n"
            "Creating Order-of-Creation Text...\n"
            "All done! Total lines: 4\n");
  EXPECT_EQ(errors_.str(), "");
  EXPECT_EQ(ReadFile("lineage.txt"),
            "*-0023-AAA\r\n"
            "  " +
                corner +
                "-0023-AAB\r\n"
                "  " +
                corner + "-0024-AAA\r\n" + corner + "-0025-AAA\r\n");
  EXPECT_EQ(ReadFile("populate.txt"), "0023: 2\r\n0024: 1\r\n0025: 1\r\n0030: 1\r\n");
  // 0025AAA comes before 0024AAA although both were banked at 700: the exchange procedure run
  // on the name order leaves this pair so, where a stable sort would not.
  EXPECT_EQ(ReadFile("order.txt"),
            "0030-AAA: 100\r\n0023-AAA: 500\r\n0025-AAA: 700\r\n0024-AAA: 700\r\n"
            "0023-AAB: 900\r\n");
}

TEST_F(ReportTest, RootArgumentChoosesTheAncestor) {
  AddWorkedExample();
  AddGenotype("G0080/G0080.AAA", "0080AAA", "0080---", 5);
  AddGenotype("G0081/G0081.AAA", "0081AAA", "0000---", 6);

  ASSERT_EQ(Run({"80"}), 0);
  EXPECT_EQ(ReadFile("lineage.txt"), "*-0080-AAA\r\n");
  ASSERT_EQ(Run({"0"}), 0);
  EXPECT_EQ(ReadFile("lineage.txt"), "*-0081-AAA\r\n");
  ASSERT_EQ(Run({"0023"}), 0);
  EXPECT_EQ(ReadFile("lineage.txt").substr(0, 12), "*-0023-AAA\r\n");
  ASSERT_EQ(Run({"30"}), 0);  // a root without children
  EXPECT_EQ(ReadFile("lineage.txt"), "");
  EXPECT_EQ(console_.str().substr(console_.str().rfind("All")), "All done! Total lines: 0\n");
  EXPECT_EQ(ReadFile("populate.txt"), "0023: 2\r\n0024: 1\r\n0025: 1\r\n0030: 1\r\n0080: 1\r\n0081: 1\r\n");
  EXPECT_EQ(ReadFile("order.txt").substr(0, 26), "0080-AAA: 5\r\n0081-AAA: 6\r\n");
}

TEST_F(ReportTest, EmptyBankReplacesOldReportsWithEmptyOnesAndSaysSo) {
  WriteFile("lineage.txt", "an old report\r\n");
  WriteFile("GARBAGE", "not a directory");
  std::filesystem::create_directory(bank_ / "G0023");
  ASSERT_EQ(Run(), 0);
  EXPECT_EQ(errors_.str(), "bankreport: warning: no genotype files (G*/G*.*) in " +
                               std::filesystem::canonical(bank_).string() + "; the reports are empty\n");
  for (const char* report : {"lineage.txt", "populate.txt", "order.txt"}) {
    EXPECT_TRUE(Exists(report)) << report;
    EXPECT_EQ(ReadFile(report), "") << report;
  }
  EXPECT_EQ(console_.str().substr(console_.str().rfind("All")), "All done! Total lines: 0\n");
}

TEST_F(ReportTest, CopiedGenotypePrintsItsSubtreeOnce) {
  AddGenotype("G0023/G0023.AAA", "0023AAA", "0023---", 1);
  AddGenotype("G0023/G0023.AAB", "0023AAB", "0023AAA", 2);
  AddGenotype("GAMES/G0023.AAA", "0023AAA", "0023---", 3);  // the same genotype again
  ASSERT_EQ(Run(), 0);
  EXPECT_EQ(ReadFile("lineage.txt"), "*-0023-AAA\r\n  " + corner + "-0023-AAB\r\n" + corner + "-0023-AAA\r\n");
  EXPECT_EQ(console_.str().substr(console_.str().rfind("All")), "All done! Total lines: 3\n");
}

// The parents lead from AAA to AAC, AAB and AAE, so a child may sort before its parent and still
// be found. AAD names itself as parent: no path from the root reaches it, and it gets no line.
TEST_F(ReportTest, ParentLoopsAndSelfParentsEndTheWalk) {
  AddGenotype("G0023/G0023.AAA", "0023AAA", "0023---", 1);
  AddGenotype("G0023/G0023.AAB", "0023AAB", "0023AAC", 2);
  AddGenotype("G0023/G0023.AAC", "0023AAC", "0023AAA", 3);
  AddGenotype("G0023/G0023.AAD", "0023AAD", "0023AAD", 4);
  AddGenotype("G0023/G0023.AAE", "0023AAE", "0023AAB", 5);
  ASSERT_EQ(Run(), 0);
  EXPECT_EQ(ReadFile("lineage.txt"), "*-0023-AAA\r\n  " + corner + "-0023-AAC\r\n    " + corner +
                                         "-0023-AAB\r\n      " + corner + "-0023-AAE\r\n");
}

TEST_F(ReportTest, LengthOutsideTheCountersIsListedButNotCounted) {
  AddGenotype("G0023/G0023.AAA", "0023AAA", "0023---", 1);
  AddGenotype("G9999/G9999.AAA", "9999AAA", "0023AAA", 2);
  AddGenotype("G0023/G0023.AAB", "-001AAA", "0023---", 3);
  AddGenotype("G0023/G0023.AAC", "x12aaa", "0023---", 4);  // no number: counts for length 0
  ASSERT_EQ(Run(), 0);
  EXPECT_EQ(ReadFile("populate.txt"), "0000: 1\r\n0023: 1\r\n");
  EXPECT_EQ(ReadFile("order.txt"), "0023-AAA: 1\r\n9999-AAA: 2\r\n-001-AAA: 3\r\nX12A-AAA: 4\r\n");
  EXPECT_EQ(ReadFile("lineage.txt"),
            "*--001-AAA\r\n" + corner + "-0023-AAA\r\n  " + corner + "-9999-AAA\r\n" + corner + "-X12A-AAA\r\n");
  const std::string warnings = errors_.str();
  EXPECT_NE(warnings.find("G9999/G9999.AAA"), std::string::npos) << warnings;
  EXPECT_NE(warnings.find("G0023/G0023.AAB"), std::string::npos) << warnings;
  EXPECT_EQ(warnings.find("G0023/G0023.AAC"), std::string::npos) << warnings;
  EXPECT_EQ(std::count(warnings.begin(), warnings.end(), '\n'), 2);
}

// A name is read from the file: its control characters would otherwise reach the terminal, a
// line end among them splitting the warning.
TEST_F(ReportTest, AWarningShowsTheNameWithItsControlCharactersEscaped) {
  AddGenotype("G0023/G0023.AAA", "9999\n\x1B[", "0023---", 1);
  ASSERT_EQ(Run(), 0);
  EXPECT_EQ(errors_.str(),
            "bankreport: warning: G0023/G0023.AAA: genotype name \"9999\\x0A\\x1B[\" has a length "
            "outside 0..4096; it is not counted in populate.txt\n");
}

TEST_F(ReportTest, ShortGenotypeFileStopsBeforeAnyReport) {
  // The header takes 128 bytes, so 127 is the longest file that is still too short. The console
  // stops at its first line because files are read while the table is built, before a report is
  // opened.
  for (size_t size : {0u, 1u, 127u}) {
    AddGenotype("G0023/G0023.AAA", "0023AAA", "0023---", 1);
    WriteFile("G0023/G0023.AAB", std::string(size, 'G'));
    EXPECT_NE(Run(), 0) << size;
    EXPECT_NE(errors_.str().find("G0023/G0023.AAB"), std::string::npos) << errors_.str();
    EXPECT_EQ(console_.str(), "Generating Table...\n");
    EXPECT_FALSE(Exists("lineage.txt"));
    EXPECT_FALSE(Exists("order.txt"));
  }
  // Exactly a header and no genome is still readable.
  WriteFile("G0023/G0023.AAB", ReadFile("G0023/G0023.AAA").substr(0, 128));
  EXPECT_EQ(Run(), 0) << errors_.str();
}

TEST_F(ReportTest, UnreadableGenotypeFileNamesTheFile) {
  if (geteuid() == 0) GTEST_SKIP() << "permissions do not bind root";
  AddGenotype("G0023/G0023.AAA", "0023AAA", "0023---", 1);
  std::filesystem::permissions(bank_ / "G0023/G0023.AAA", std::filesystem::perms::none);
  // The exit code is the errno value of the failed call, as in the two tests below.
  EXPECT_EQ(Run(), EACCES);
  EXPECT_NE(errors_.str().find("G0023/G0023.AAA"), std::string::npos) << errors_.str();
}

TEST_F(ReportTest, ReportThatCannotBeCreatedStopsTheRunAndEarlierReportsStay) {
  AddWorkedExample();
  std::filesystem::create_directory(bank_ / "populate.txt");  // no file can be created there
  EXPECT_EQ(Run(), EISDIR);
  EXPECT_NE(errors_.str().find("populate.txt"), std::string::npos) << errors_.str();
  EXPECT_EQ(ReadFile("lineage.txt").substr(0, 12), "*-0023-AAA\r\n");
  EXPECT_FALSE(Exists("order.txt"));
  // What stood in the way was not made by the run, so it must still be there.
  EXPECT_TRUE(std::filesystem::is_directory(bank_ / "populate.txt"));
  EXPECT_EQ(console_.str().find("All done"), std::string::npos);
}

TEST_F(ReportTest, ReportThatCannotBeWrittenIsRemovedAndNamed) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  AddWorkedExample();
  // Opening the link succeeds and only writing fails. A report this short can sit in a buffer
  // until it is flushed or closed, so the error may show up no earlier than that.
  std::filesystem::create_symlink("/dev/full", bank_ / "order.txt");  // every write fails
  EXPECT_EQ(Run(), ENOSPC);
  EXPECT_NE(errors_.str().find("order.txt"), std::string::npos) << errors_.str();
  // is_symlink looks at the link itself, not at the device behind it, so this proves that the
  // entry in the bank is gone.
  EXPECT_FALSE(std::filesystem::is_symlink(bank_ / "order.txt"));
  EXPECT_EQ(ReadFile("populate.txt").substr(0, 9), "0023: 2\r\n");
  EXPECT_EQ(console_.str().find("All done"), std::string::npos);
}

TEST_F(ReportTest, ProgramRunsInTheCurrentDirectory) {
  AddWorkedExample();
  const std::string command = "cd '" + bank_.string() + "' && '" POOLSIM_BINARY_DIR "/bankreport' 25 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string shown;
  char buffer[256];
  while (size_t got = fread(buffer, 1, sizeof buffer, pipe)) shown.append(buffer, got);
  const int status = pclose(pipe);
  EXPECT_EQ(status, 0) << shown;
  EXPECT_EQ(shown.substr(shown.rfind("All")), "All done! Total lines: 0\n");
  EXPECT_EQ(ReadFile("populate.txt").substr(0, 9), "0023: 2\r\n");
}

}  // namespace
}  // namespace poolsim::bankreport
