// One JSON record written a value at a time, for the programs' machine-read summaries.
//
// The text is one line with ", " between values and ": " after a name, as people read it in a
// terminal and a script reads it with any JSON parser. The writer keeps the commas and the
// escaping right; it grows its text as it goes, so no field can run past a buffer.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace poolsim::common {

class JsonWriter {
 public:
  // The name of the next value, inside an object.
  JsonWriter& Name(std::string_view name);

  JsonWriter& Integer(int64_t value);
  // printf's %.Nf with N decimals. A value that is not finite has no JSON form and is null.
  JsonWriter& Fixed(double value, int decimals);
  JsonWriter& String(std::string_view text);
  JsonWriter& Null();

  JsonWriter& BeginObject();
  JsonWriter& EndObject();
  JsonWriter& BeginArray();
  JsonWriter& EndArray();

  // Whole once every object and array begun has ended.
  const std::string& Text() const { return text_; }

 private:
  void BeforeValue();
  JsonWriter& Begin(char bracket);
  JsonWriter& End(char bracket);

  std::string text_;
  std::string open_;    // the brackets of the objects and arrays not yet ended, innermost last
  bool first_ = true;   // the innermost object or array holds no value yet
  bool named_ = false;  // Name has written the separator and the name of the coming value
};

}  // namespace poolsim::common
