// The bankreport program: scan the bank, write the three reports, print the total.
#pragma once

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

namespace poolsim::bankreport {

// `arguments` are those after the program name: --help, --version, or the root genome length
// (1 to 4 digits); a command line it does not take is refused with exit code 2 before anything
// is read or written. Reports go into `bankDir`. Returns the exit code.
int ReportMain(const std::vector<std::string>& arguments, const std::filesystem::path& bankDir, std::ostream& console,
               std::ostream& errors);

}  // namespace poolsim::bankreport
