// poollab's command line: the subcommands show, test, trace, census and phylogeny.
#pragma once

#include <ostream>

namespace poolsim::poollab {

// 0 on success; 1 for a bad or missing input file; 2 for a bad command line.
int LabMain(int argc, const char* const* argv, std::ostream& out, std::ostream& err);

}  // namespace poolsim::poollab
