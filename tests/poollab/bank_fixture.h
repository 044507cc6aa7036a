// Gene banks written by hand, genotype file by genotype file, with genomes given as mnemonics.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "common/little_endian.h"
#include "files.h"
#include "genomes/genotype_header.h"
#include "genomes/genotype_name.h"
#include "genomes/mnemonics.h"
#include "run_poolsim.h"

namespace poolsim::poollab_test {

inline std::vector<uint16_t> Words(const std::vector<std::string>& mnemonics) {
  std::vector<uint16_t> words;
  for (const std::string& text : mnemonics) words.push_back(genomes::WordOfText(text));
  return words;
}

// BANK/G0005/G0005.AAB for 0005AAB, with the header's name, parent and banking cycle.
inline void WriteGenotypeFile(const std::filesystem::path& bank, const std::string& name, const std::string& parent,
                              int32_t cycle, const std::vector<uint16_t>& words) {
  genomes::GenotypeHeader header;
  header.name = name;
  header.parent = parent;
  header.cycle = cycle;
  std::string bytes(genomes::genotypeHeaderBytes + 2 * words.size(), '\0');
  auto* at = reinterpret_cast<uint8_t*>(bytes.data());
  genomes::EncodeGenotypeHeader(header, at);
  for (size_t i = 0; i < words.size(); ++i) common::Put16(at + genomes::genotypeHeaderBytes + 2 * i, words[i]);
  const std::filesystem::path file = genomes::GenotypePath(bank.string(), name);
  std::filesystem::create_directories(file.parent_path());
  testing::WriteFile(file, bytes);
}

// The fields of a CSV line that quotes none, padded with empty ones to count.
inline std::vector<std::string> CsvFields(const std::string& line, size_t count) {
  std::vector<std::string> fields;
  std::istringstream text(line);
  for (std::string field; std::getline(text, field, ',');) fields.push_back(field);
  if (fields.size() < count) fields.resize(count);
  return fields;
}

// A command line that must end with the exit code, nothing on standard output and a message (this
// one, when given) on standard error.
struct Refusal {
  std::string arguments;
  int exitCode;
  std::string err;
};
inline void ExpectRefusals(const std::filesystem::path& directory, const std::filesystem::path& program,
                           const std::vector<Refusal>& refusals) {
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.arguments);
    const testing::ProgramRun run = testing::RunIn(directory, program, r.arguments);
    EXPECT_EQ(run.exitCode, r.exitCode);
    EXPECT_EQ(run.out, "");
    if (!r.err.empty()) {
      EXPECT_EQ(run.err, r.err);
    }
    EXPECT_NE(run.err, "");
  }
}

}  // namespace poolsim::poollab_test
