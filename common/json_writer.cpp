#include "common/json_writer.h"

#include <cassert>
#include <cmath>
#include <cstdio>

#include "common/text_formats.h"

namespace poolsim::common {

JsonWriter& JsonWriter::Name(std::string_view name) {
  assert(!open_.empty() && open_.back() == '{' && !named_);
  if (!first_) text_ += ", ";
  text_ += JsonString(name);
  text_ += ": ";
  named_ = true;
  return *this;
}

void JsonWriter::BeforeValue() {
  assert(open_.empty() ? text_.empty() : open_.back() == '[' || named_);
  if (!named_ && !first_) text_ += ", ";
  named_ = false;
  first_ = false;
}

JsonWriter& JsonWriter::Integer(int64_t value) {
  BeforeValue();
  text_ += std::to_string(value);
  return *this;
}

JsonWriter& JsonWriter::Fixed(double value, int decimals) {
  if (!std::isfinite(value)) return Null();
  BeforeValue();
  // Measured first: a large value has hundreds of digits before the point.
  const int length = std::snprintf(nullptr, 0, "%.*f", decimals, value);
  const size_t at = text_.size();
  text_.resize(at + static_cast<size_t>(length) + 1);
  std::snprintf(text_.data() + at, static_cast<size_t>(length) + 1, "%.*f", decimals, value);
  text_.resize(at + static_cast<size_t>(length));
  return *this;
}

JsonWriter& JsonWriter::String(std::string_view text) {
  BeforeValue();
  text_ += JsonString(text);
  return *this;
}

JsonWriter& JsonWriter::Null() {
  BeforeValue();
  text_ += "null";
  return *this;
}

JsonWriter& JsonWriter::Begin(char bracket) {
  BeforeValue();
  text_ += bracket;
  open_ += bracket;
  first_ = true;
  return *this;
}

JsonWriter& JsonWriter::End(char bracket) {
  assert(!open_.empty() && open_.back() == bracket && !named_);
  open_.pop_back();
  text_ += bracket == '{' ? '}' : ']';
  first_ = false;
  return *this;
}

JsonWriter& JsonWriter::BeginObject() { return Begin('{'); }

JsonWriter& JsonWriter::EndObject() { return End('{'); }

JsonWriter& JsonWriter::BeginArray() { return Begin('['); }

JsonWriter& JsonWriter::EndArray() { return End('['); }

}  // namespace poolsim::common
