#include "common/clock.h"

#include <time.h>

#include "common/text.h"

namespace poolsim::common {
namespace {

bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// The month must be 1..12, since it indexes the table unchecked.
int DaysInMonth(int year, int month) {
  static constexpr int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month == 2 && IsLeapYear(year)) return 29;
  return days[month - 1];
}

// Day of the week in the proleptic Gregorian calendar, 0 = Sunday (Sakamoto's method).
int Weekday(int year, int month, int day) {
  static constexpr int offsets[12] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
  // January and February count with the previous year, so a leap day shifts only later dates:
  // 2024-02-29 gives (2023 + 505 - 20 + 5 + 3 + 29) % 7 = 4, a Thursday.
  if (month < 3) year -= 1;
  return (year + year / 4 - year / 100 + year / 400 + offsets[month - 1] + day) % 7;
}

// Reads exactly `count` decimal digits at `at`; -1 when any of them is not a digit.
int Digits(const std::string& text, size_t at, size_t count) {
  // No bounds check here: the caller ensures that the text reaches at + count.
  int value = 0;
  for (size_t i = at; i < at + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return -1;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

}  // namespace

ClockReading ReadClock(const Clock& clock) {
  if (clock.fixed) return *clock.fixed;
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  tm local{};
  localtime_r(&now.tv_sec, &local);
  ClockReading reading;
  reading.year = local.tm_year + 1900;
  reading.month = local.tm_mon + 1;
  reading.day = local.tm_mday;
  reading.weekday = local.tm_wday;
  reading.hour = local.tm_hour;
  reading.minute = local.tm_min;
  // A leap second reads as the last ordinary one, as a PC clock never shows 60.
  reading.second = local.tm_sec > 59 ? 59 : local.tm_sec;
  // Ten million nanoseconds make a hundredth, so the result is 0..99.
  reading.hundredths = static_cast<int>(now.tv_nsec / 10000000);
  return reading;
}

std::optional<ClockReading> ParseClockText(const std::string& text) {
  // YYYY-MM-DD HH:MM:SS
  if (text.size() != 19 || text[4] != '-' || text[7] != '-' || text[10] != ' ' || text[13] != ':' || text[16] != ':') {
    return std::nullopt;
  }
  ClockReading reading;
  reading.year = Digits(text, 0, 4);
  reading.month = Digits(text, 5, 2);
  reading.day = Digits(text, 8, 2);
  reading.hour = Digits(text, 11, 2);
  reading.minute = Digits(text, 14, 2);
  reading.second = Digits(text, 17, 2);
  if (reading.year < 1 || reading.month < 1 || reading.month > 12 || reading.day < 1 ||
      reading.day > DaysInMonth(reading.year, reading.month) || reading.hour < 0 || reading.hour > 23 ||
      reading.minute < 0 || reading.minute > 59 || reading.second < 0 || reading.second > 59) {
    return std::nullopt;
  }
  reading.weekday = Weekday(reading.year, reading.month, reading.day);
  reading.hundredths = 0;
  return reading;
}

std::string TimeText(const Clock& clock) {
  // A single reading keeps hour, minute and second from straddling a tick.
  const ClockReading now = ReadClock(clock);
  return TwoDigits(IntToText(now.hour)) + ":" + TwoDigits(IntToText(now.minute)) + ":" +
         TwoDigits(IntToText(now.second)) + (now.hour < 12 ? " AM" : " PM");
}

std::string DateText(const Clock& clock) {
  const ClockReading now = ReadClock(clock);
  return TwoDigits(IntToText(now.month)) + "/" + TwoDigits(IntToText(now.day)) + "/" +
         TwoDigits(IntToText(now.year % 100));
}

}  // namespace poolsim::common
