// The table bankreport builds from a gene bank: one entry per genotype file, and the number of
// genotype files of each genome length.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace poolsim::bankreport {

constexpr int maxGenomeLength = 4096;
constexpr int16_t defaultRootLength = 23;

struct BankEntry {
  std::string name;      // upper-cased header name, at most 7 characters, e.g. 0020AAB
  std::string parent;    // upper-cased header parent, at most 7 characters, e.g. 0023---
  int32_t cycle = 0;     // cycleCount when the genotype was banked
  bool visited = false;  // already printed in the lineage
};

struct BankTable {
  std::vector<BankEntry> entries;  // no fixed capacity: every genotype file is read
  // Genotype files per length 0..4096, by the number in the first four characters of the name;
  // 32 bits so that no count wraps however large the bank grows.
  std::array<uint32_t, maxGenomeLength + 1> lengthCount{};
  int64_t totalLines = 0;  // lines written to the lineage report
};

// What stops the program: the message names the file; exitCode is never 0.
struct ReportFailure {
  std::string message;
  int exitCode = 1;
};

// "NAME: description (error N)", exit code N (1 when N is outside 1..255).
ReportFailure SystemFailure(const std::string& fileName, int errorNumber);

}  // namespace poolsim::bankreport
