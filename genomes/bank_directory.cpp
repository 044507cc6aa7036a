#include "genomes/bank_directory.h"

#include <algorithm>
#include <filesystem>

namespace poolsim::genomes {

std::vector<std::string> ListBankEntries(const std::string& directory, const std::string& prefix, BankEntryKind kind,
                                         std::error_code& error) {
  namespace fs = std::filesystem;
  std::vector<std::string> names;
  error.clear();
  fs::directory_iterator entries(directory, error);
  for (; !error && entries != fs::directory_iterator(); entries.increment(error)) {
    std::string name = entries->path().filename().string();
    if (!name.starts_with(prefix)) continue;
    // An entry whose kind cannot be told is of neither kind.
    std::error_code typeError;
    const bool wanted =
        kind == BankEntryKind::directory ? entries->is_directory(typeError) : entries->is_regular_file(typeError);
    if (wanted) names.push_back(std::move(name));
  }
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace poolsim::genomes
