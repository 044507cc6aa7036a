// The scan visits the length directories and their genotype files in ascending name order, so
// that the reports, whose tie orders follow the order of reading, are the same on every file
// system. A file that cannot be read as a genotype stops the scan: a report that silently left
// out part of the bank would look complete.
#include "tools/bankreport/bank_scan.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <vector>

#include "common/message_text.h"
#include "common/text.h"
#include "genomes/bank_directory.h"
#include "genomes/genotype_header.h"
#include "tools/bankreport/bank_sort.h"

namespace poolsim::bankreport {
namespace {

namespace fs = std::filesystem;
using common::LeftPart;
using common::TextToInt;
using common::UpperText;
using genomes::genotypeHeaderBytes;

using genomes::BankEntryKind;

// Every name beginning with "G" counts, of directories and of files alike: the report reads what
// banking would never have written too, and so shows it.
std::optional<ReportFailure> ListEntries(const fs::path& dir, const std::string& shownName, BankEntryKind kind,
                                         std::vector<std::string>& names) {
  std::error_code error;
  names = genomes::ListBankEntries(dir.string(), "G", kind, error);
  if (error) return SystemFailure(shownName, error.value());
  return std::nullopt;
}

// Reads up to `size` bytes; the count read, or -1 with errno set.
ssize_t ReadFully(int fd, uint8_t* into, size_t size) {
  size_t done = 0;
  while (done < size) {
    const ssize_t got = ::read(fd, into + done, size - done);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return -1;
    if (got == 0) break;
    done += static_cast<size_t>(got);
  }
  return static_cast<ssize_t>(done);
}

}  // namespace

std::optional<ReportFailure> ReadBankEntry(const fs::path& bankDir, const std::string& path, BankTable& table,
                                           std::ostream& warnings) {
  const int fd = ::open((bankDir / path).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return SystemFailure(path, errno);
  uint8_t bytes[genotypeHeaderBytes];
  const ssize_t got = ReadFully(fd, bytes, sizeof bytes);
  const int readError = errno;
  if (::close(fd) != 0 && got >= 0) return SystemFailure(path, errno);
  if (got < 0) return SystemFailure(path, readError);
  if (got < genotypeHeaderBytes) {
    return ReportFailure{path + ": " + std::to_string(got) + " bytes, shorter than the " +
                             std::to_string(genotypeHeaderBytes) + "-byte genotype header",
                         1};
  }
  const genomes::GenotypeHeader header = genomes::DecodeGenotypeHeader(bytes);

  // A name whose first four characters are no number counts for length 0, as TextToInt says.
  const int32_t length = TextToInt(LeftPart(header.name, 4));
  if (length >= 0 && length <= maxGenomeLength) {
    ++table.lengthCount[static_cast<size_t>(length)];
  } else {
    warnings << "bankreport: warning: " << path << ": genotype name " << common::QuotedForMessage(header.name)
             << " has a length outside 0.." << maxGenomeLength << "; it is not counted in populate.txt\n";
  }

  BankEntry entry;
  entry.name = LeftPart(UpperText(header.name), 7);
  entry.parent = LeftPart(UpperText(header.parent), 7);
  entry.cycle = header.cycle;
  table.entries.push_back(std::move(entry));
  return std::nullopt;
}

std::optional<ReportFailure> ScanBank(const fs::path& bankDir, BankTable& table, std::ostream& console,
                                      std::ostream& warnings) {
  console << "Generating Table...\n";
  std::vector<std::string> directories;
  if (auto failure = ListEntries(bankDir, bankDir.string(), BankEntryKind::directory, directories)) {
    return failure;
  }
  for (const std::string& directory : directories) {
    std::vector<std::string> files;
    if (auto failure = ListEntries(bankDir / directory, directory, BankEntryKind::regularFile, files)) {
      return failure;
    }
    for (const std::string& file : files) {
      if (auto failure = ReadBankEntry(bankDir, directory + "/" + file, table, warnings)) {
        return failure;
      }
    }
  }
  SortByName(table);
  return std::nullopt;
}

}  // namespace poolsim::bankreport
