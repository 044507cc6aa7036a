// The clock and calendar: the real one, or a fixed reading for reproducible files.
#pragma once

#include <optional>
#include <string>

namespace poolsim::common {

struct ClockReading {
  int year = 0;     // e.g. 1993
  int month = 1;    // 1..12
  int day = 1;      // 1..31
  int weekday = 0;  // 0 = Sunday
  int hour = 0;     // 0..23
  int minute = 0;
  int second = 0;
  int hundredths = 0;
};

struct Clock {
  std::optional<ClockReading> fixed;  // set: the clock reads this and stands still
};

ClockReading ReadClock(const Clock& clock);
// "YYYY-MM-DD HH:MM:SS"; nullopt when the text is not such a time.
std::optional<ClockReading> ParseClockText(const std::string& text);

// "HH:MM:SS AM" or "HH:MM:SS PM", the hour not folded to 12 hours.
std::string TimeText(const Clock& clock);
// "MM/DD/YY".
std::string DateText(const Clock& clock);

}  // namespace poolsim::common
