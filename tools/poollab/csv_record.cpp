#include "tools/poollab/csv_record.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace poolsim::poollab {

namespace fs = std::filesystem;

std::optional<LabFailure> OpenForReading(const std::string& file, std::ifstream& in) {
  std::error_code error;
  const fs::file_status status = fs::status(file, error);
  if (error || !fs::exists(status)) return LabFailure{file + ": no such file"};
  if (!fs::is_regular_file(status)) return LabFailure{file + ": is not a regular file"};
  errno = 0;
  in.open(file, std::ios::binary);
  if (!in) return LabFailure{file + ": cannot be read: " + std::strerror(errno != 0 ? errno : EIO)};
  return {};
}

std::vector<std::string> SplitCsvLine(std::string line) {
  if (!line.empty() && line.back() == '\r') line.pop_back();
  std::vector<std::string> fields(1);
  for (const char c : line) {
    if (c == ',') {
      fields.emplace_back();
    } else {
      fields.back() += c;
    }
  }
  return fields;
}

std::optional<int64_t> WholeNumber(const std::string& text, int64_t lowest, int64_t highest) {
  char* end = nullptr;
  errno = 0;
  const long long value = std::strtoll(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || errno != 0 || value < lowest || value > highest) return {};
  return value;
}

AbundanceRecord ReadAbundanceRecord(const std::string& file) {
  AbundanceRecord record;
  const auto fail = [&](const std::string& fault) {
    record.rows.clear();
    record.failure = LabFailure{file + ": " + fault};
    return record;
  };
  std::ifstream in;
  if (auto failure = OpenForReading(file, in)) {
    record.failure = failure;
    return record;
  }
  std::string line;
  std::getline(in, line);
  const std::vector<std::string> header = SplitCsvLine(line);
  const auto column = [&](const std::string& name) {
    return static_cast<size_t>(std::find(header.begin(), header.end(), name) - header.begin());
  };
  const size_t cycle = column("cycle");
  const size_t genotype = column("genotype");
  const size_t length = column("length");
  const size_t count = column("count");
  if (std::max({cycle, genotype, length, count}) >= header.size()) {
    return fail("not an abundance record: the first line names no cycle, genotype, length and count columns");
  }
  for (int64_t lineNumber = 2; std::getline(in, line); ++lineNumber) {
    if (line.empty() || line == "\r") continue;
    const std::vector<std::string> fields = SplitCsvLine(line);
    const std::string where = "line " + std::to_string(lineNumber) + ": ";
    if (fields.size() != header.size()) {
      return fail(where + std::to_string(fields.size()) + " fields where the first line names " +
                  std::to_string(header.size()));
    }
    const auto cycleNumber = WholeNumber(fields[cycle], 0, INT32_MAX);
    const auto lengthNumber = WholeNumber(fields[length], 1, INT32_MAX);
    const auto cells = WholeNumber(fields[count], 0, INT32_MAX);
    if (!cycleNumber || !lengthNumber || !cells || fields[genotype].empty()) {
      return fail(where + "not a row of cycle, genotype, length and a count of live cells");
    }
    record.rows.push_back({static_cast<int32_t>(*cycleNumber), fields[genotype], static_cast<int32_t>(*lengthNumber),
                           static_cast<int32_t>(*cells)});
  }
  if (in.bad()) return fail("cannot be read");
  return record;
}

}  // namespace poolsim::poollab
