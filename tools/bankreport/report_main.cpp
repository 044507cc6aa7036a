// bankreport turns a gene bank into three text reports: lineage.txt, the family tree of the
// genotypes descending from one ancestor; populate.txt, the genotypes per genome length; and
// order.txt, every genotype by the cycle at which it was banked. It reads only the name, parent
// and cycle of each genotype file's header and never writes to the bank.
#include "tools/bankreport/report_main.h"

#include "common/text.h"
#include "tools/bankreport/bank_scan.h"
#include "tools/bankreport/reports.h"

namespace poolsim::bankreport {

int ReportMain(const std::vector<std::string>& arguments, const std::filesystem::path& bankDir,
               std::ostream& console, std::ostream& errors) {
  const int16_t rootLength = arguments.empty()
                                 ? defaultRootLength
                                 : static_cast<int16_t>(common::TextToInt(arguments[0]));
  BankTable table;
  std::optional<ReportFailure> failure = ScanBank(bankDir, table, console, errors);
  if (!failure) failure = WriteLineage(table, rootLength, bankDir, console);
  if (!failure) failure = WritePopulation(table, bankDir, console);
  if (!failure) failure = WriteOrder(table, bankDir, console);
  if (failure) {
    console.flush();
    errors << "bankreport: " << failure->message << "\n";
    return failure->exitCode;
  }
  ReportTotal(table, console);
  return 0;
}

}  // namespace poolsim::bankreport
