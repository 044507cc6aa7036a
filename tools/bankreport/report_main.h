// The bankreport program: scan the bank, write the three reports, print the total.
#pragma once

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

namespace poolsim::bankreport {

// `arguments` are those after the program name; the first, when given, is the root genome
// length (TextToInt, stored in 16 bits). Reports go into `bankDir`. Returns the exit code.
int ReportMain(const std::vector<std::string>& arguments, const std::filesystem::path& bankDir,
               std::ostream& console, std::ostream& errors);

}  // namespace poolsim::bankreport
