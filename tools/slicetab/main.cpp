// slicetab: prints the slice table on the console, pausing every 20 rows for a key.
#include <unistd.h>

#include <iostream>
#include <string>
#include <vector>

#include "tools/slicetab/command_line.h"
#include "tools/slicetab/raw_keyboard.h"
#include "tools/slicetab/slice_table.h"

int main(int argc, char** argv) {
  const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  // Before the keyboard is put into single keystrokes: --help leaves the terminal untouched.
  if (const std::optional<int> exitCode = poolsim::slicetab::HandleCommandLine(arguments, std::cout, std::cerr)) {
    return *exitCode;
  }
  poolsim::slicetab::RawKeyboard keyboard(STDIN_FILENO);
  poolsim::slicetab::PrintSliceTable(std::cin, std::cout);
  return 0;
}
