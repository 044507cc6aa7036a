// A length the user mistyped would otherwise root the lineage at 0000--- and quietly leave an
// empty family tree in place of the real one, so only plain decimal lengths are taken.
#include "tools/bankreport/command_line.h"

#include <algorithm>

#include "common/message_text.h"
#include "common/text.h"

namespace poolsim::bankreport {
namespace {

constexpr size_t longestRootLength = 4;  // digits of a genotype name's length part

bool IsDigits(const std::string& text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

ReportCommand Refuse(const std::string& refusal) {
  ReportCommand command;
  command.action = CommandAction::refuse;
  command.refusal = refusal;
  return command;
}

}  // namespace

ReportCommand ParseReportCommand(const std::vector<std::string>& arguments) {
  ReportCommand command;
  for (const std::string& argument : arguments) {
    if (argument == "--help" || argument == "--version") {
      command.action = argument == "--help" ? CommandAction::help : CommandAction::version;
      return command;
    }
  }
  bool rootGiven = false;
  for (const std::string& argument : arguments) {
    const std::string quoted = common::QuotedForMessage(argument);
    // "-5" is a length with a sign, not an option, and gets the length's message.
    if (!argument.empty() && argument[0] == '-' && !IsDigits(argument.substr(1))) {
      return Refuse("unknown option " + quoted + " (bankreport --help shows what it takes)");
    }
    if (rootGiven) return Refuse("unexpected argument " + quoted + ": bankreport takes one root length at most");
    if (!IsDigits(argument) || argument.size() > longestRootLength) {
      return Refuse("the root length must be a number of 1 to 4 digits, not " + quoted);
    }
    command.rootLength = static_cast<int16_t>(common::TextToInt(argument));
    rootGiven = true;
  }
  return command;
}

std::string ReportHelpText() {
  return "Usage: bankreport [ROOT-LENGTH]\n"
         "\n"
         "Turns a gene bank into three text reports. Run it inside the bank directory (for\n"
         "example run/BANK): it reads the header of every genotype file G*/G*.* there and\n"
         "writes into the same directory, replacing earlier reports:\n"
         "  lineage.txt   the family tree of the genotypes descending from the ancestor of\n"
         "                ROOT-LENGTH words (named 0023--- for the default 23)\n"
         "  populate.txt  how many genotypes the bank holds of each genome length\n"
         "  order.txt     every genotype with the cycle at which it was banked, earliest first\n"
         "The genotype files themselves are only read.\n"
         "\n"
         "  ROOT-LENGTH   the ancestor's genome length, a number of 1 to 4 digits (default 23)\n"
         "  --help        show this text and exit\n"
         "  --version     show the version and exit\n"
         "\n"
         "Exit codes: 0 the reports are written (also for a bank without genotype files, which\n"
         "gives empty reports and a warning); 2 a command line it does not take, nothing\n"
         "written; any other code: a genotype file or report could not be read or written, the\n"
         "message names the file and the code is the system's error number (1 for a genotype\n"
         "file shorter than its header); reports written before the failure stay.\n";
}

std::string ReportVersionText() { return "bankreport " POOLSIM_VERSION "\n"; }

}  // namespace poolsim::bankreport
