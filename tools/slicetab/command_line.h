// slicetab's command line: it takes no arguments, only --help and --version.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace poolsim::slicetab {

// `arguments` are those after the program name. Prints the help or the version on `out`, or a
// one-line refusal of any other argument on `errors`, and returns the exit code the program ends
// with at once; nothing when there are no arguments and the table is to be printed.
std::optional<int> HandleCommandLine(const std::vector<std::string>& arguments, std::ostream& out,
                                     std::ostream& errors);

}  // namespace poolsim::slicetab
