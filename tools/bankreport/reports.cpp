// Report files are text files: every line ends with CR LF, and the lineage's corner marker is the
// code page 437 byte 192. A report that fails part way is removed, so no truncated report is
// left looking complete; the reports written before it stay.
#include "tools/bankreport/reports.h"

#include <cerrno>
#include <cstdio>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/text.h"
#include "genomes/genotype_name.h"
#include "tools/bankreport/bank_sort.h"

namespace poolsim::bankreport {
namespace {

namespace fs = std::filesystem;
using common::IntToText;
using common::LeftPart;
using common::RightPart;
using common::ZeroPad;

constexpr char cornerMarker = static_cast<char>(192);
constexpr size_t longestName = 7;

class ReportFile {
 public:
  ReportFile(const fs::path& dir, const std::string& fileName) : path_(dir / fileName), fileName_(fileName) {
    file_ = std::fopen(path_.c_str(), "wb");
    created_ = file_ != nullptr;
    if (!created_) errorNumber_ = errno;
  }
  ~ReportFile() {
    if (file_ != nullptr) std::fclose(file_);
  }
  ReportFile(const ReportFile&) = delete;
  ReportFile& operator=(const ReportFile&) = delete;

  void Line(const std::string& text) {
    if (file_ == nullptr || errorNumber_ != 0) return;
    if (std::fwrite(text.data(), 1, text.size(), file_) != text.size() || std::fwrite("\r\n", 1, 2, file_) != 2) {
      errorNumber_ = errno != 0 ? errno : EIO;
    }
  }

  std::optional<ReportFailure> Close() {
    if (file_ != nullptr) {
      if (std::fclose(file_) != 0 && errorNumber_ == 0) errorNumber_ = errno != 0 ? errno : EIO;
      file_ = nullptr;
    }
    if (errorNumber_ == 0) return std::nullopt;
    // Only what this report created goes; whatever stood in the way of creating it stays.
    if (created_) {
      std::error_code ignored;
      fs::remove(path_, ignored);
    }
    return SystemFailure(fileName_, errorNumber_);
  }

 private:
  fs::path path_;
  std::string fileName_;
  std::FILE* file_ = nullptr;
  bool created_ = false;
  int errorNumber_ = 0;
};

std::string SplitName(const std::string& name) { return LeftPart(name, 4) + "-" + RightPart(name, 3); }

}  // namespace

std::optional<ReportFailure> WriteLineage(BankTable& table, int16_t rootLength, const fs::path& dir,
                                          std::ostream& console) {
  console << "Creating Lineage Text...\n";
  ReportFile report(dir, "lineage.txt");

  // The children of every parent name in table order. Looking them up replaces a pass over the
  // whole table for every printed genotype and visits them in the same order, since a parent
  // never changes and the visited flag is still tested when a child's turn comes.
  std::unordered_map<uint64_t, std::vector<uint32_t>> children;
  for (size_t i = 0; i < table.entries.size(); ++i) {
    children[NameKey(table.entries[i].parent)].push_back(static_cast<uint32_t>(i));
  }

  // An explicit stack, so a lineage thousands of generations deep cannot exhaust the program's
  // own stack.
  struct Level {
    const std::vector<uint32_t>* candidates;
    size_t next;
    size_t indent;
  };
  std::vector<Level> stack;
  const std::string rootName = genomes::AncestorName(rootLength);
  if (rootName.size() <= longestName) {
    const auto found = children.find(NameKey(rootName));
    if (found != children.end()) stack.push_back({&found->second, 0, 0});
  }
  while (!stack.empty()) {
    Level& level = stack.back();
    if (level.next == level.candidates->size()) {
      stack.pop_back();
      continue;
    }
    BankEntry& entry = table.entries[(*level.candidates)[level.next++]];
    if (entry.visited) continue;
    const char marker = table.totalLines == 0 ? '*' : cornerMarker;
    report.Line(std::string(level.indent, ' ') + marker + "-" + SplitName(entry.name));
    entry.visited = true;
    ++table.totalLines;
    const size_t childIndent = level.indent + 2;  // `level` may move when the stack grows
    const auto found = children.find(NameKey(entry.name));
    if (found != children.end()) stack.push_back({&found->second, 0, childIndent});
  }
  return report.Close();
}

std::optional<ReportFailure> WritePopulation(const BankTable& table, const fs::path& dir, std::ostream& console) {
  console << "Creating Population Text...\n";
  ReportFile report(dir, "populate.txt");
  for (int length = 0; length <= maxGenomeLength; ++length) {
    const uint32_t count = table.lengthCount[static_cast<size_t>(length)];
    if (count > 0) report.Line(ZeroPad(length, 4) + ": " + std::to_string(count));
  }
  return report.Close();
}

std::optional<ReportFailure> WriteOrder(BankTable& table, const fs::path& dir, std::ostream& console) {
  console << "Creating Order-of-Creation Text...\n";
  ReportFile report(dir, "order.txt");
  SortByCycle(table);
  for (const BankEntry& entry : table.entries) {
    report.Line(SplitName(entry.name) + ": " + IntToText(entry.cycle));
  }
  return report.Close();
}

void ReportTotal(const BankTable& table, std::ostream& console) {
  console << "All done! Total lines: " << table.totalLines << "\n";
}

}  // namespace poolsim::bankreport
