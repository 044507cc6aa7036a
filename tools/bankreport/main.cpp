// bankreport: run inside a gene bank directory; writes lineage.txt, populate.txt and order.txt.
#include <iostream>
#include <string>
#include <vector>

#include "tools/bankreport/report_main.h"

int main(int argc, char** argv) {
  const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  return poolsim::bankreport::ReportMain(arguments, ".", std::cout, std::cerr);
}
