/*
 * Checks the small text helpers: number parsing and writing, padding, case, trimming and cutting.
 * They are independent of each other, and the tables dwell on the edges, where a helper answers
 * with zero, an empty text or the unchanged text instead of failing.
 */
#include "common/text.h"

#include <gtest/gtest.h>

#include <climits>

namespace poolsim::common {
namespace {

TEST(TextToInt, ParsesNumbersAndAnswersZeroForAnythingElse) {
  struct Case {
    const char* text;
    int32_t expected;
  };
  // Decimal texts are limited by value, so leading zeros do no harm, and the magnitude is tested
  // before the sign, which puts -2147483648 out of reach. Hex texts are limited to eight digits
  // and taken as a 32-bit pattern: $FFFFFFFF is -1, and the minus sign then turns it into 1.
  const Case cases[] = {
      {"  42", 42},
      {"42 ", 0},  // trailing blanks are not skipped
      {"12x", 0},
      {"", 0},
      {"-", 0},
      {"+", 0},
      {"   ", 0},
      {"-10", -10},
      {"+7", 7},
      {"007", 7},
      {"- 5", 0},
      {"--5", 0},
      {"2147483647", INT32_MAX},
      {"-2147483647", -INT32_MAX},
      {"2147483648", 0},  // magnitude above the largest positive value
      {"-2147483648", 0},
      {"99999999999999999999", 0},
      {"0000000000002147483647", INT32_MAX},
      {"$1F", 31},
      {"$1f", 31},
      {"-$1F", -31},
      {"+$10", 16},
      {"$", 0},
      {"-$", 0},
      {"$G", 0},
      {"$1F ", 0},
      {"$7FFFFFFF", INT32_MAX},
      {"$80000000", INT32_MIN},
      {"$FFFFFFFF", -1},
      {"-$FFFFFFFF", 1},
      {"-$80000000", INT32_MIN},  // negation wraps in 32 bits
      {"$00000000F", 0},          // nine digits are more than 32 bits of digits
      {"1$F", 0},
      {"\t5", 0},  // only blanks are skipped
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TextToInt(c.text), c.expected) << '"' << c.text << '"';
  }
}

TEST(IntToText, WritesPlainDecimal) {
  EXPECT_EQ(IntToText(0), "0");
  EXPECT_EQ(IntToText(42), "42");
  EXPECT_EQ(IntToText(-7), "-7");
  EXPECT_EQ(IntToText(INT32_MAX), "2147483647");
  EXPECT_EQ(IntToText(INT32_MIN), "-2147483648");
}

TEST(Padding, FillsUpToTheWidthAndNeverCuts) {
  EXPECT_EQ(PadLeft("12345", 3), "12345");
  EXPECT_EQ(PadLeft("7", 4), "   7");
  // A width at or below the text's length, negative widths included, returns the text as it is.
  EXPECT_EQ(PadLeft("", 2), "  ");
  EXPECT_EQ(PadLeft("ab", 0), "ab");
  EXPECT_EQ(PadLeft("ab", -5), "ab");
  EXPECT_EQ(PadRight("On", 4), "On  ");
  EXPECT_EQ(PadRight("Off", 3), "Off");
  EXPECT_EQ(PadRight("x", -1), "x");

  EXPECT_EQ(ZeroPad(7, 4), "0007");
  EXPECT_EQ(ZeroPad(12345, 4), "12345");
  EXPECT_EQ(ZeroPad(0, 2), "00");
  EXPECT_EQ(ZeroPad(-5, 3), "0-5");  // zeros go in front of the sign
  EXPECT_EQ(ZeroPad(20, 0), "20");
  EXPECT_EQ(ZeroPad(20, INT32_MIN), "20");
}

TEST(Padding, StopsAtTheLongestText) {
  // Padding ends at 255 characters, however large the width asked for.
  EXPECT_EQ(PadLeft("a", 1000).size(), 255u);
  EXPECT_EQ(PadRight("a", INT16_MAX).size(), 255u);
  EXPECT_EQ(ZeroPad(1, INT32_MAX).size(), 255u);
  EXPECT_EQ(Blanks(255), std::string(255, ' '));
  EXPECT_EQ(Blanks(0), "");
}

TEST(TwoDigits, KeepsTheLastTwoOrAddsALeadingZero) {
  // An empty text stays empty; only a single character gets the zero in front.
  EXPECT_EQ(TwoDigits(""), "");
  EXPECT_EQ(TwoDigits("5"), "05");
  EXPECT_EQ(TwoDigits("12"), "12");
  EXPECT_EQ(TwoDigits("123"), "23");
}

TEST(UpperText, ChangesOnlySmallLettersAToZ) {
  EXPECT_EQ(UpperText("bank g0020.aab"), "BANK G0020.AAB");
  // The codes for ` and { lie directly before a and after z, and @ and [ enclose the capitals, so
  // a range test that is off by one would change this text.
  const std::string other = "\xe4\xf6{}`@[_";  // accented and neighbouring codes stay
  EXPECT_EQ(UpperText(other), other);
}

TEST(Trim, RemovesBlanksAndBackspacesAtTheEndsOnly) {
  EXPECT_EQ(TrimText(" \b  \b"), "");
  // Blanks and backspaces are removed in whatever mixture they come, while the blank between the
  // words stays.
  EXPECT_EQ(TrimText("  two words\b "), "two words");
  EXPECT_EQ(TrimLeft(" \bx "), "x ");
  EXPECT_EQ(TrimRight(" x\b "), " x");
  EXPECT_EQ(TrimText("\tx\t"), "\tx\t");  // tabs are not blanks
  EXPECT_EQ(TrimText(""), "");
}

TEST(Parts, CutFromEitherEnd) {
  EXPECT_EQ(LeftPart("ABCDEF", 3), "ABC");
  EXPECT_EQ(RightPart("ABCDEF", 2), "EF");
  // A count beyond the text gives the whole text, and a negative count gives an empty one.
  EXPECT_EQ(RightPart("AB", 5), "AB");
  EXPECT_EQ(LeftPart("AB", 2), "AB");
  EXPECT_EQ(LeftPart("AB", 0), "");
  EXPECT_EQ(RightPart("AB", -3), "");
  EXPECT_EQ(LeftPart("", -1), "");
}

}  // namespace
}  // namespace poolsim::common
