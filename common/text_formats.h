// Text in the field's formats: JSON strings and CSV fields, for the programs' machine-read outputs.
#pragma once

#include <string>
#include <string_view>

namespace poolsim::common {

// A JSON string literal, quotes included.
std::string JsonString(std::string_view text);
// A CSV field, quoted only when it holds a comma, a quote or a line end.
std::string CsvField(const std::string& text);

}  // namespace poolsim::common
