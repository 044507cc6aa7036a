#include "tools/slicetab/slice_table.h"

#include <gtest/gtest.h>

#include <sstream>
#include <vector>

namespace poolsim::slicetab {
namespace {

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The keys come from a string, so the number of rows printed tells at which pause the table
// stopped.
std::string RunTable(const std::string& keys) {
  std::istringstream in(keys);
  std::ostringstream out;
  PrintSliceTable(in, out);
  return out.str();
}

TEST(SliceRow, ShowsLengthSliceWeightAndShare) {
  struct Case {
    int32_t length;
    const char* row;
  };
  const Case cases[] = {
      {1, "0001: 1   10   10"},    {5, "0005: 1   10   10"},  {6, "0006: 1   12   12"},  {7, "0007: 1   14   14"},
      {8, "0008: 1   15   15"},    {9, "0009: 1   19   19"},  {15, "0015: 1   19   19"}, {16, "0016: 1   16   16"},
      {23, "0023: 1   16   16"},   {24, "0024: 1   11   11"}, {31, "0031: 1   11   11"}, {32, "0032: 1   10   10"},
      {4086, "4086: 1   10   10"},
  };
  for (const Case& c : cases) EXPECT_EQ(SliceRow(c.length), c.row) << c.length;
}

// The slice is (length - 1) / 5000 + 1 in whole numbers, so 5000 still gives 1 and 5001 gives 2.
// For the shares, 19 / 300 gives 0 and 4000 / 256 gives 15, while 255 leaves the weight 19 whole.
TEST(SliceRules, FollowTheUnsigned16BitSliceAndTheWeightFloor) {
  EXPECT_EQ(SliceSize(5000), 1);
  EXPECT_EQ(SliceSize(5001), 2);
  EXPECT_EQ(SliceSize(0), 65535 / 5000 + 1);  // length - 1 wraps in 16 bits
  EXPECT_EQ(LengthWeight(0), 10);
  EXPECT_EQ(LengthWeight(100000), 10);
  EXPECT_EQ(Share(19, 300), 0);
  EXPECT_EQ(Share(4000, 256), 15);
  EXPECT_EQ(Share(19, 255), 19);
}

TEST(PrintSliceTable, QAtTheFirstPauseStopsAfterRow20) {
  for (const char* keys : {"q", "Q", "qqq"}) {
    const std::vector<std::string> lines = Lines(RunTable(keys));
    ASSERT_EQ(lines.size(), 20u) << keys;
    EXPECT_EQ(lines.front(), "0001: 1   10   10");
    EXPECT_EQ(lines.back(), "0020: 1   16   16");
  }
}

TEST(PrintSliceTable, EachPauseTakesExactlyOneKey) {
  // The newline is a key of its own, so Q is read at the third pause.
  const std::vector<std::string> lines = Lines(RunTable("x\nQ"));
  ASSERT_EQ(lines.size(), 60u);
  EXPECT_EQ(lines.back().substr(0, 4), "0060");
}

TEST(PrintSliceTable, EndOfInputPrintsEveryRowWithPlainLineEnds) {
  const std::string text = RunTable("");
  EXPECT_EQ(text.find('\r'), std::string::npos);
  ASSERT_EQ(text.back(), '\n');
  const std::vector<std::string> lines = Lines(text);
  ASSERT_EQ(lines.size(), 4086u);
  for (int32_t length = 1; length <= 4086; ++length) {
    ASSERT_EQ(lines[static_cast<size_t>(length - 1)], SliceRow(length)) << length;
  }
  // Index 31 is length 32, from which the weight stays at 10.
  for (size_t i = 31; i < lines.size(); ++i) ASSERT_EQ(lines[i].substr(4), ": 1   10   10") << i;

  // Q at the fifth pause: the same rows as the full table, up to row 100.
  const std::string partial = RunTable("abc q");
  EXPECT_EQ(Lines(partial).size(), 100u);
  EXPECT_EQ(text.compare(0, partial.size(), partial), 0);
}

// 204 full pages make 4080 rows, and 6 remain. The 203 x keys pass all pauses but the last, where
// Q stops; with one more x, Q is never read.
TEST(PrintSliceTable, QAtTheLastPauseLeavesOutTheLastSixRows) {
  const std::string keys(203, 'x');
  EXPECT_EQ(Lines(RunTable(keys + "q")).size(), 4080u);
  EXPECT_EQ(Lines(RunTable(keys + "x" + "q")).size(), 4086u);
}

}  // namespace
}  // namespace poolsim::slicetab
