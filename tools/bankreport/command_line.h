// bankreport's command line: the root genome length, or a request for the help or the version.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/bankreport/bank_table.h"

namespace poolsim::bankreport {

enum class CommandAction { report, help, version, refuse };

struct ReportCommand {
  CommandAction action = CommandAction::report;
  int16_t rootLength = defaultRootLength;
  std::string refusal;  // for refuse: one line naming the bad argument, without program name
};

// `arguments` are those after the program name. --help or --version anywhere wins over
// everything else; otherwise at most one argument, a root length of 1 to 4 digits.
ReportCommand ParseReportCommand(const std::vector<std::string>& arguments);

// What --help and --version print.
std::string ReportHelpText();
std::string ReportVersionText();

}  // namespace poolsim::bankreport
