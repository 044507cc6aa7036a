// The three reports written from the bank table, and the closing total.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <ostream>

#include "tools/bankreport/bank_table.h"

namespace poolsim::bankreport {

// lineage.txt: the family tree below the dashed ancestor of rootLength, each genotype followed
// by its descendants two blanks deeper per generation. Sets the visited flags and totalLines.
[[nodiscard]] std::optional<ReportFailure> WriteLineage(BankTable& table, int16_t rootLength,
                                                        const std::filesystem::path& dir, std::ostream& console);
// populate.txt: the number of genotype files of each length.
[[nodiscard]] std::optional<ReportFailure> WritePopulation(const BankTable& table, const std::filesystem::path& dir,
                                                           std::ostream& console);
// order.txt: sorts the table by cycle and lists every genotype with its cycle.
[[nodiscard]] std::optional<ReportFailure> WriteOrder(BankTable& table, const std::filesystem::path& dir,
                                                      std::ostream& console);
void ReportTotal(const BankTable& table, std::ostream& console);

}  // namespace poolsim::bankreport
