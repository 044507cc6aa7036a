// A gene bank built file by file in a fresh temporary directory.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "genomes/genotype_header.h"

namespace poolsim::bankreport {

class BankFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/poolsim_bank_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    bank_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(bank_); }

  // A genotype file at `path` (relative to the bank) with a header carrying name, parent and
  // cycle, followed by `genomeWords` zero words.
  void AddGenotype(const std::string& path, const std::string& name, const std::string& parent,
                   int32_t cycle, size_t genomeWords = 4) const {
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
    std::ofstream(full, std::ios::binary) << contents;
  }

  std::string ReadFile(const std::string& path) const {
    std::ifstream in(bank_ / path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }

  bool Exists(const std::string& path) const { return std::filesystem::exists(bank_ / path); }

  std::filesystem::path bank_;
};

}  // namespace poolsim::bankreport
