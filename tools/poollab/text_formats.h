// The field's formats for the lab's outputs: JSON strings and CSV fields.
#pragma once

#include <string>

namespace poolsim::poollab {

// A JSON string literal, quotes included.
std::string JsonString(const std::string& text);
// A CSV field, quoted only when it holds a comma, a quote or a line end.
std::string CsvField(const std::string& text);

}  // namespace poolsim::poollab
