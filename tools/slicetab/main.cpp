// slicetab: prints the slice table on the console, pausing every 20 rows for a key.
#include <unistd.h>

#include <iostream>

#include "tools/slicetab/raw_keyboard.h"
#include "tools/slicetab/slice_table.h"

int main() {
  poolsim::slicetab::RawKeyboard keyboard(STDIN_FILENO);
  poolsim::slicetab::PrintSliceTable(std::cin, std::cout);
  return 0;
}
