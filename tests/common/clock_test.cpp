#include "common/clock.h"

#include <gtest/gtest.h>

namespace poolsim::common {
namespace {

// A text that fails to parse is reported here, but the test goes on with a clock that has no fixed
// reading.
Clock FixedAt(const char* text) {
  Clock clock;
  clock.fixed = ParseClockText(text);
  EXPECT_TRUE(clock.fixed.has_value()) << text;
  return clock;
}

TEST(ClockTexts, ShowTheUnfoldedHourAndTwoDigitFields) {
  struct Case {
    const char* reading;
    const char* time;
    const char* date;
  };
  // clang-format off
  const Case cases[] = {
      {"1993-07-04 12:00:00", "12:00:00 PM", "07/04/93"},
      {"1993-07-04 09:05:03", "09:05:03 AM", "07/04/93"},
      {"2024-02-29 15:15:00", "15:15:00 PM", "02/29/24"},
      {"2000-12-31 00:00:30", "00:00:30 AM", "12/31/00"},
      {"2107-01-09 11:59:59", "11:59:59 AM", "01/09/07"},
      {"1999-10-10 23:59:59", "23:59:59 PM", "10/10/99"},
  };
  // clang-format on
  for (const Case& c : cases) {
    const Clock clock = FixedAt(c.reading);
    EXPECT_EQ(TimeText(clock), c.time) << c.reading;
    EXPECT_EQ(DateText(clock), c.date) << c.reading;
  }
}

TEST(ParseClockText, FillsEveryFieldAndRejectsImpossibleTimes) {
  const std::optional<ClockReading> reading = ParseClockText("2024-03-17 08:09:10");
  ASSERT_TRUE(reading.has_value());
  EXPECT_EQ(reading->year, 2024);
  EXPECT_EQ(reading->month, 3);
  EXPECT_EQ(reading->day, 17);
  EXPECT_EQ(reading->weekday, 0);  // a Sunday
  EXPECT_EQ(reading->hour, 8);
  EXPECT_EQ(reading->minute, 9);
  EXPECT_EQ(reading->second, 10);
  EXPECT_EQ(reading->hundredths, 0);
  EXPECT_EQ(ParseClockText("1993-07-04 00:00:00")->weekday, 0);
  EXPECT_EQ(ParseClockText("2000-01-01 00:00:00")->weekday, 6);
  EXPECT_EQ(ParseClockText("2024-02-29 00:00:00")->weekday, 4);

  for (const char* bad : {"",
                          "2024-03-17",
                          "2024-03-17 08:09",
                          "2024-03-17 08:09:10 ",
                          " 2024-03-17 08:09:10",
                          "2024/03/17 08:09:10",
                          "2024-03-17T08:09:10",
                          "2024-13-01 00:00:00",
                          "2024-00-01 00:00:00",
                          "2024-01-00 00:00:00",
                          "2024-04-31 00:00:00",
                          "2023-02-29 00:00:00",
                          "1900-02-29 00:00:00",
                          "2024-01-01 24:00:00",
                          "2024-01-01 00:60:00",
                          "2024-01-01 00:00:60",
                          "2024-01-01 0a:00:00",
                          "202A-01-01 00:00:00",
                          "0000-01-01 00:00:00",
                          "2024-+1-01 00:00:00"}) {
    EXPECT_FALSE(ParseClockText(bad).has_value()) << '"' << bad << '"';
  }
  EXPECT_TRUE(ParseClockText("2000-02-29 00:00:00").has_value());
}

TEST(ReadClock, FixedReadingStandsStillAndRealClockIsInRange) {
  const Clock fixed = FixedAt("2024-03-17 08:09:10");
  EXPECT_EQ(ReadClock(fixed).second, 10);
  EXPECT_EQ(ReadClock(fixed).minute, 9);

  const ClockReading now = ReadClock(Clock{});
  EXPECT_GE(now.year, 2020);
  EXPECT_TRUE(now.month >= 1 && now.month <= 12);
  EXPECT_TRUE(now.day >= 1 && now.day <= 31);
  EXPECT_TRUE(now.weekday >= 0 && now.weekday <= 6);
  EXPECT_TRUE(now.hour >= 0 && now.hour <= 23);
  EXPECT_TRUE(now.minute >= 0 && now.minute <= 59);
  EXPECT_TRUE(now.second >= 0 && now.second <= 59);
  EXPECT_TRUE(now.hundredths >= 0 && now.hundredths <= 99);
  // Both texts have a fixed width, as in "09:05:03 AM" and "07/04/93", so these sizes hold at
  // whatever moment the test runs.
  EXPECT_EQ(TimeText(Clock{}).size(), 11u);
  EXPECT_EQ(DateText(Clock{}).size(), 8u);
}

}  // namespace
}  // namespace poolsim::common
