// bankreport over a small bank made from the input: the input is cut at every "\n==\n" into at
// most six genotype files in three length directories. The scan either builds the table, from
// which the three reports are written, or stops with one line that names the file it could not
// read; nothing hangs, however the names and parents loop.
#include <filesystem>
#include <string_view>

#include "fuzz_files.h"
#include "tools/bankreport/bank_scan.h"
#include "tools/bankreport/reports.h"

using namespace poolsim;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::filesystem::path bank = fuzz::ScratchDirectory() / "BANK";
  static const char* const names[] = {"G0020/G0020.AAA", "G0020/G0020.AAB", "G0023/G0023.AAA",
                                      "G0023/G0023.AAB", "G0045/G0045.AAA", "G0045/G0045.ABA"};
  constexpr std::string_view cut = "\n==\n";

  std::filesystem::remove_all(bank);
  std::string_view input(reinterpret_cast<const char*>(data), size);
  for (const char* name : names) {
    const std::filesystem::path path = bank / name;
    std::filesystem::create_directories(path.parent_path());
    const size_t end = input.find(cut);
    const std::string_view piece = input.substr(0, end);
    fuzz::WriteInput(path.string(), reinterpret_cast<const uint8_t*>(piece.data()), piece.size());
    if (end == std::string_view::npos) break;
    input.remove_prefix(end + cut.size());
  }

  bankreport::BankTable table;
  fuzz::NullStream console;
  fuzz::NullStream warnings;
  if (auto failure = bankreport::ScanBank(bank, table, console, warnings)) {
    fuzz::CheckRefusal(failure->message, "ScanBank");
    if (failure->message.rfind("G00", 0) != 0) fuzz::Fail("the refusal names no genotype file: " + failure->message);
    if (failure->exitCode == 0) fuzz::Fail("a refusal with exit code 0");
    return 0;
  }
  auto failure = bankreport::WriteLineage(table, bankreport::defaultRootLength, bank, console);
  if (!failure) failure = bankreport::WritePopulation(table, bank, console);
  if (!failure) failure = bankreport::WriteOrder(table, bank, console);
  if (failure) fuzz::Fail("a report of a readable bank cannot be written: " + failure->message);
  return 0;
}
