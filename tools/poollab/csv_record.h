// The lab's reading of CSV records: a file opened with the line that says why it cannot be, a
// line cut at its commas, a field read as a whole number, and poolsim's --abundance record, which
// the phylogeny prunes by and the ecology counts from.
#pragma once

#include <cstdint>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "tools/poollab/genome_source.h"

namespace poolsim::poollab {

// Nothing when `in` is open on the regular file; else "FILE: no such file" and the like.
std::optional<LabFailure> OpenForReading(const std::string& file, std::ifstream& in);

// The fields of a line without its CR, commas inside fields not being part of these records.
std::vector<std::string> SplitCsvLine(std::string line);

// The decimal number the whole text is, when it lies in lowest..highest.
std::optional<int64_t> WholeNumber(const std::string& text, int64_t lowest, int64_t highest);

struct AbundanceRow {
  int32_t cycle = 0;
  std::string genotype;
  int32_t length = 0;
  int32_t count = 0;
};

struct AbundanceRecord {
  std::vector<AbundanceRow> rows;  // in the file's order
  std::optional<LabFailure> failure;
};

// The rows of a --abundance file by its header's cycle, genotype, length and count columns (the
// others, whatever poolsim adds, are read past); a row that is cut short or holds no numbers there
// refuses the file with its line number.
AbundanceRecord ReadAbundanceRecord(const std::string& file);

}  // namespace poolsim::poollab
