#include "tools/slicetab/command_line.h"

#include "common/message_text.h"

namespace poolsim::slicetab {
namespace {

const char* const helpText =
    "Usage: slicetab\n"
    "\n"
    "Prints, for every genome length 1 to 4086, the slice size (instructions per cycle with\n"
    "the divisor 5000), the length weight and the share per slice, one row per length, for\n"
    "example \"0001: 1   10   10\". It pauses after every 20 rows for one key: Q ends it, any\n"
    "other key goes on. On a terminal a single keystroke is enough; from redirected input it\n"
    "reads one byte per pause and runs to the end once the input is used up. It reads and\n"
    "writes no files.\n"
    "\n"
    "  --help     show this text and exit\n"
    "  --version  show the version and exit\n"
    "\n"
    "Exit codes: 0 the table is printed (or ended with Q); 2 an argument it does not take.\n";

}  // namespace

std::optional<int> HandleCommandLine(const std::vector<std::string>& arguments, std::ostream& out,
                                     std::ostream& errors) {
  for (const std::string& argument : arguments) {
    if (argument == "--help") {
      out << helpText;
      return 0;
    }
    if (argument == "--version") {
      out << "slicetab " POOLSIM_VERSION "\n";
      return 0;
    }
  }
  if (arguments.empty()) return std::nullopt;
  const std::string& argument = arguments.front();
  const std::string quoted = common::QuotedForMessage(argument);
  if (!argument.empty() && argument[0] == '-') {
    errors << "slicetab: unknown option " << quoted << " (slicetab --help shows what it takes)\n";
  } else {
    errors << "slicetab: unexpected argument " << quoted << ": slicetab takes no arguments\n";
  }
  return 2;
}

}  // namespace poolsim::slicetab
