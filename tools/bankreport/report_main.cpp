// bankreport turns a gene bank into three text reports: lineage.txt, the family tree of the
// genotypes descending from one ancestor; populate.txt, the genotypes per genome length; and
// order.txt, every genotype by the cycle at which it was banked. It reads only the name, parent
// and cycle of each genotype file's header and never writes to the bank.
#include "tools/bankreport/report_main.h"

#include <system_error>

#include "tools/bankreport/bank_scan.h"
#include "tools/bankreport/command_line.h"
#include "tools/bankreport/reports.h"

namespace poolsim::bankreport {
namespace {

// Run in the wrong directory, the tool would otherwise replace three reports with empty ones
// and report success, with nothing to tell the user why the family tree vanished.
void WarnOfEmptyBank(const std::filesystem::path& bankDir, std::ostream& errors) {
  std::error_code error;
  std::filesystem::path shown = std::filesystem::canonical(bankDir, error);
  if (error) shown = bankDir;
  errors << "bankreport: warning: no genotype files (G*/G*.*) in " << shown.string() << "; the reports are empty\n";
}

}  // namespace

int ReportMain(const std::vector<std::string>& arguments, const std::filesystem::path& bankDir, std::ostream& console,
               std::ostream& errors) {
  const ReportCommand command = ParseReportCommand(arguments);
  switch (command.action) {
    case CommandAction::help: console << ReportHelpText(); return 0;
    case CommandAction::version: console << ReportVersionText(); return 0;
    case CommandAction::refuse: errors << "bankreport: " << command.refusal << "\n"; return 2;
    case CommandAction::report: break;
  }

  BankTable table;
  std::optional<ReportFailure> failure = ScanBank(bankDir, table, console, errors);
  if (!failure && table.entries.empty()) WarnOfEmptyBank(bankDir, errors);
  if (!failure) failure = WriteLineage(table, command.rootLength, bankDir, console);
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
