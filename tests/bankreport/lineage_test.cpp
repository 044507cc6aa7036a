/*
 * Builds a table in memory, with no genotype files, in which each entry is the parent of the next,
 * and has the lineage report written into the scratch bank. The file is then read back line by
 * line against the same table.
 */
#include "tools/bankreport/reports.h"

#include <gtest/gtest.h>

#include <sstream>

#include "bank_fixture.h"

namespace poolsim::bankreport {
namespace {

using LineageTest = BankFixture;

TEST_F(LineageTest, IndentsTwoBlanksPerGenerationPastAnyTextLength) {
  // A single line of descent 300 generations deep: the deepest line is indented 598 blanks.
  BankTable table;
  std::string parent = "0023---";
  constexpr int generations = 300;
  for (int i = 0; i < generations; ++i) {
    BankEntry entry;
    // The last three letters count in base 26, so names are unique and already in order: i = 27
    // gives 0023ABB, and the last, i = 299, gives 0023ALN.
    entry.name = "0023" + std::string(1, static_cast<char>('A' + i / 26 / 26 % 26)) +
                 static_cast<char>('A' + i / 26 % 26) + static_cast<char>('A' + i % 26);
    entry.parent = parent;
    parent = entry.name;
    table.entries.push_back(entry);
  }
  std::ostringstream console;
  ASSERT_FALSE(WriteLineage(table, 23, bank_, console).has_value());
  EXPECT_EQ(table.totalLines, generations);

  std::istringstream in(ReadFile("lineage.txt"));
  std::string line;
  for (int depth = 0; depth < generations; ++depth) {
    ASSERT_TRUE(std::getline(in, line)) << depth;
    // Only the first line of the report has the star.
    const std::string marker = depth == 0 ? "*" : "\xC0";
    ASSERT_EQ(line, std::string(2 * static_cast<size_t>(depth), ' ') + marker + "-0023-" +
                        table.entries[static_cast<size_t>(depth)].name.substr(4) + "\r")
        << depth;
  }
  EXPECT_FALSE(std::getline(in, line));
}

}  // namespace
}  // namespace poolsim::bankreport
