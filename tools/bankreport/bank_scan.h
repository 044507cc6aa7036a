// Reading a gene bank into the table.
#pragma once

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>

#include "tools/bankreport/bank_table.h"

namespace poolsim::bankreport {

// Prints "Generating Table...", reads every file whose name begins with "G" in every directory
// of `bankDir` whose name begins with "G" (both in ascending name order), then sorts the table by
// name. Names whose length part lies outside 0..4096 are warned about on `warnings`.
[[nodiscard]] std::optional<ReportFailure> ScanBank(const std::filesystem::path& bankDir, BankTable& table,
                                                    std::ostream& console, std::ostream& warnings);

// Appends the entry of one genotype file, `path` being relative to `bankDir` and naming the file
// in messages.
[[nodiscard]] std::optional<ReportFailure> ReadBankEntry(const std::filesystem::path& bankDir, const std::string& path,
                                                         BankTable& table, std::ostream& warnings);

}  // namespace poolsim::bankreport
