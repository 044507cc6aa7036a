#include "genomes/genotype_name.h"

#include <algorithm>

#include "common/file_names.h"
#include "common/text.h"

namespace poolsim::genomes {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsCapital(char c) { return c >= 'A' && c <= 'Z'; }

bool AllOf(const std::string& text, size_t from, size_t to, bool (*test)(char)) {
  return std::all_of(text.begin() + static_cast<std::ptrdiff_t>(from), text.begin() + static_cast<std::ptrdiff_t>(to),
                     test);
}

}  // namespace

std::string LengthDigits(int32_t length) { return common::ZeroPad(length, 4); }

std::string AncestorName(int32_t length) { return LengthDigits(length) + "---"; }

bool IsAncestorName(const std::string& name) { return name.size() >= 4 && name.ends_with("---"); }

int32_t LengthOfName(const std::string& name) {
  int32_t length = 0;
  for (size_t i = 0; i < 4 && i < name.size() && IsDigit(name[i]); ++i) length = length * 10 + (name[i] - '0');
  return length;
}

bool IsGenotypeName(const std::string& name) {
  return name.size() == 7 && AllOf(name, 0, 4, IsDigit) && AllOf(name, 4, 7, IsCapital);
}

std::string LengthDirectoryName(int32_t length) { return "G" + LengthDigits(length); }

std::string LengthDirectoryPath(const std::string& bank, int32_t length) {
  return bank + "/" + LengthDirectoryName(length);
}

std::string GenotypeFilePrefix(int32_t length) { return LengthDirectoryName(length) + "."; }

std::string GenotypePath(const std::string& bank, const std::string& name) {
  const int32_t length = LengthOfName(name);
  return LengthDirectoryPath(bank, length) + "/" + GenotypeFilePrefix(length) + name.substr(4);
}

std::string GenotypeNameOfFile(int32_t length, const std::string& fileName) {
  return LengthDigits(length) + common::FileExtension(fileName);
}

std::optional<int32_t> LengthOfDirectoryName(const std::string& name) {
  if (name.size() != 5 || name[0] != 'G' || !AllOf(name, 1, 5, IsDigit)) return std::nullopt;
  return LengthOfName(name.substr(1));
}

std::optional<int32_t> LengthOfGenotypeFileName(const std::string& fileName) {
  if (fileName.size() < 6 || fileName[5] != '.') return std::nullopt;
  return LengthOfDirectoryName(fileName.substr(0, 5));
}

bool IsGenotypeFileName(const std::string& fileName, int32_t length) {
  const std::string prefix = GenotypeFilePrefix(length);
  return fileName.size() == prefix.size() + 3 && fileName.starts_with(prefix) &&
         AllOf(fileName, prefix.size(), fileName.size(), IsCapital);
}

int16_t GenotypeCode(const std::string& text) {
  std::string letters = common::LeftPart(common::UpperText(common::TrimText(text)), 3);
  // Fewer than three characters count as blanks, as the padded extension of a short name has.
  letters.resize(3, ' ');
  const auto c = [&](int i) { return static_cast<int32_t>(static_cast<unsigned char>(letters[i])) - 65; };
  // The 16-bit result of the sum is what 16-bit arithmetic gives at every step.
  return static_cast<int16_t>(c(0) * 676 + c(1) * 26 + c(2));
}

std::string GenotypeLetters(int16_t code) {
  std::string letters(3, ' ');
  letters[0] = static_cast<char>(65 + code / 676);
  letters[1] = static_cast<char>(65 + (code % 676) / 26);
  letters[2] = static_cast<char>(65 + code % 26);
  return letters;
}

int16_t CodeOfGenotypeFile(const std::string& fileName) { return GenotypeCode(common::FileExtension(fileName)); }

}  // namespace poolsim::genomes
