// A gene bank built file by file in a fresh temporary directory.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "files.h"
#include "genomes/genotype_header.h"
#include "scratch_directory.h"

namespace poolsim::bankreport {

class BankFixture : public ::testing::Test {
 protected:
  // A genotype file at `path` (relative to the bank) with a header carrying name, parent and
  // cycle, followed by `genomeWords` zero words.
  void AddGenotype(const std::string& path, const std::string& name, const std::string& parent, int32_t cycle,
                   size_t genomeWords = 4) const {
    genomes::GenotypeHeader header;
    header.name = name;
    header.parent = parent;
    header.cycle = cycle;
    std::vector<uint8_t> bytes(genomes::genotypeHeaderBytes + 2 * genomeWords, 0);
    genomes::EncodeGenotypeHeader(header, bytes.data());
    WriteFile(path, std::string(bytes.begin(), bytes.end()));
  }

  void WriteFile(const std::string& path, const std::string& contents) const {
    const std::filesystem::path full = bank_ / path;
    std::filesystem::create_directories(full.parent_path());
    testing::WriteFile(full, contents);
  }

  std::string ReadFile(const std::string& path) const { return testing::ReadFile(bank_ / path); }

  bool Exists(const std::string& path) const { return std::filesystem::exists(bank_ / path); }

  testing::ScratchDirectory scratch_;
  std::filesystem::path bank_ = scratch_.path;
};

}  // namespace poolsim::bankreport
