// Reading the lab's inputs. Each reader takes in the whole input and checks it before it answers.
// Genome text is read by the loader poolsim reads Cell.1 with, into a scratch world, so that the
// lab's genome of a file is the genome poolsim would run; saved runs are loaded by poolsim's own
// load, which checks all three files.
#include "tools/poollab/genome_source.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "common/little_endian.h"
#include "engine/pool.h"
#include "genomes/bank_directory.h"
#include "genomes/cell_genome.h"
#include "genomes/genome_file.h"
#include "genomes/genotype_name.h"
#include "genomes/mnemonics.h"
#include "genomes/save_load.h"

namespace poolsim::poollab {
namespace {

namespace fs = std::filesystem;

// Each line of a genome text gives at most one word, and the shortest line that does ("NOP" and its
// line end) takes four bytes: up to this size no text holds more words than the pool, so loading it
// at address 0 never wraps over its own first words.
constexpr size_t genomeTextLimit = 4 * engine::poolSize - 1;

LabFailure Fault(const std::string& name, const std::string& fault, int exitCode = 1) {
  return {name + ": " + fault, exitCode};
}

bool AllDigits(const std::string& text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c) != 0; });
}

// The whole regular file, at most limit bytes (one more tells that it is longer); empty when read.
std::optional<LabFailure> ReadFileBytes(const std::string& path, size_t limit, std::string& bytes) {
  std::error_code error;
  const fs::file_status status = fs::status(path, error);
  if (error || !fs::exists(status)) return Fault(path, "no such file");
  if (fs::is_directory(status)) return Fault(path, "is a directory, not a file");
  if (!fs::is_regular_file(status)) return Fault(path, "is not a regular file");
  errno = 0;
  std::ifstream in(path, std::ios::binary);
  if (!in) return Fault(path, std::string("cannot be read: ") + std::strerror(errno != 0 ? errno : EIO));
  bytes.assign(limit + 1, '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (in.bad()) return Fault(path, "cannot be read");
  bytes.resize(static_cast<size_t>(in.gcount()));
  return std::nullopt;
}

// A genotype file of length words: the header and then exactly the words.
std::optional<LabFailure> ParseGenotype(const std::string& path, const std::string& bytes, int32_t length,
                                        genomes::GenotypeHeader& header, std::vector<uint16_t>& words) {
  const size_t size = bytes.size();
  if (size < genomes::genotypeHeaderBytes) {
    return Fault(path, "cut short: " + std::to_string(size) + " bytes, less than the " +
                           std::to_string(genomes::genotypeHeaderBytes) + "-byte header of a genotype file");
  }
  const size_t expected = genomes::genotypeHeaderBytes + 2 * static_cast<size_t>(length);
  const std::string take = std::to_string(size) + " bytes where the header and " + std::to_string(length) +
                           " words take " + std::to_string(expected);
  if (size < expected) return Fault(path, "cut short: " + take);
  if (size > expected) return Fault(path, "not a genotype file: " + take);
  const auto* at = reinterpret_cast<const uint8_t*>(bytes.data());
  header = genomes::DecodeGenotypeHeader(at);
  words.resize(static_cast<size_t>(length));
  for (int32_t i = 0; i < length; ++i) words[i] = common::Get16(at + genomes::genotypeHeaderBytes + 2 * i);
  return std::nullopt;
}

std::optional<LabFailure> ReadGenotypeFile(const std::string& path, const std::string& bytes, Genome& genome) {
  std::optional<int32_t> length = genomes::LengthOfGenotypeFileName(fs::path(path).filename().string());
  if (!length && bytes.size() >= genomes::genotypeHeaderBytes) {
    const std::string name = genomes::DecodeGenotypeHeader(reinterpret_cast<const uint8_t*>(bytes.data())).name;
    if (name.size() >= 4 && AllDigits(name.substr(0, 4))) length = std::stoi(name.substr(0, 4));
  }
  if (!length) {
    // Shorter than a header: reported as a genotype file cut short, whatever its length would be.
    if (bytes.size() < genomes::genotypeHeaderBytes) return ParseGenotype(path, bytes, 0, genome.header, genome.words);
    return Fault(path, "not a genome: neither genome text nor a genotype file whose header names its genotype");
  }
  if (auto failure = ParseGenotype(path, bytes, *length, genome.header, genome.words)) return failure;
  genome.kind = SourceKind::genotypeFile;
  genome.name = genome.header.name;
  return std::nullopt;
}

std::optional<LabFailure> ReadGenomeText(const std::string& path, const std::string& bytes, Genome& genome,
                                         std::vector<std::string>& warnings) {
  if (bytes.size() > genomeTextLimit) {
    return Fault(path,
                 "not a genome: more than " + std::to_string(genomeTextLimit) + " bytes, too long for genome text");
  }
  if (bytes.find('\0') != std::string::npos) {
    return Fault(path, "not a genome: it holds binary data, neither genome text nor a genotype file");
  }
  auto scratch = std::make_unique<engine::World>();
  std::ostringstream echo;
  std::ostringstream skipped;
  genomes::LoadGenome(*scratch, 1, 0, path, 1, echo, skipped);
  const engine::Cell& cell = scratch->cells[1];
  if (cell.length == 0) return Fault(path, "not a genome: no line holds a mnemonic");
  std::istringstream lines(skipped.str());
  for (std::string line; std::getline(lines, line);) warnings.push_back(line);
  genome.words.resize(cell.length);
  for (int32_t i = 0; i < cell.length; ++i) genome.words[i] = static_cast<uint16_t>(scratch->pool[i]);
  genome.kind = SourceKind::genomeText;
  genome.name = std::string(cell.name.chars.data(), cell.name.length);
  return std::nullopt;
}

GenomeRead Failed(LabFailure failure) { return {std::nullopt, std::move(failure), {}}; }

GenomeRead ReadSavedCell(const std::string& argument) {
  const size_t at = argument.rfind('@');
  if (at == std::string::npos || at == 0) return Failed(Fault(argument, "no such file"));
  const std::string base = argument.substr(0, at);
  const std::string slotText = argument.substr(at + 1);
  if (!AllDigits(slotText) || slotText.size() > 4 || std::stoi(slotText) < 1 ||
      std::stoi(slotText) > engine::slotCount) {
    return Failed(
        Fault(argument, "no such file, and no cell BASE@SLOT with a slot 1.." + std::to_string(engine::slotCount), 2));
  }
  const auto slot = static_cast<uint16_t>(std::stoi(slotText));
  SavedRun run = ReadSavedRun(base);
  if (!run.world) return Failed(run.failure);
  const engine::Cell& cell = run.world->cells[slot];
  if (cell.alive == 0)
    return Failed(Fault(argument, "slot " + slotText + " of the saved run " + base + " is not live"));
  if (cell.length == 0) return Failed(Fault(argument, "not a genome: the cell in slot " + slotText + " has no words"));
  Genome genome = SavedCellGenome(*run.world, base, slot);
  genome.argument = argument;  // as given, leading zeros of the slot included
  return {std::move(genome), {}, {}};
}

}  // namespace

GenomeRead ReadGenome(const std::string& argument) {
  std::error_code error;
  if (!fs::exists(fs::symlink_status(argument, error)) || error) return ReadSavedCell(argument);
  std::string bytes;
  if (auto failure = ReadFileBytes(argument, genomeTextLimit, bytes)) return Failed(*failure);
  if (bytes.empty()) return Failed(Fault(argument, "not a genome: the file is empty"));
  Genome genome;
  genome.argument = argument;
  std::vector<std::string> warnings;
  // A text never begins with a byte 1..7, the length byte of a genotype file's name.
  const bool genotype = genomes::LengthOfGenotypeFileName(fs::path(argument).filename().string()).has_value() ||
                        (bytes[0] >= 1 && bytes[0] <= 7);
  std::optional<LabFailure> failure =
      genotype ? ReadGenotypeFile(argument, bytes, genome) : ReadGenomeText(argument, bytes, genome, warnings);
  if (failure) return Failed(*failure);
  if (genome.words.empty()) return Failed(Fault(argument, "not a genome: it holds no instruction word"));
  return {std::move(genome), {}, std::move(warnings)};
}

Genome SavedCellGenome(const engine::World& world, const std::string& base, uint16_t slot) {
  const engine::Cell& cell = world.cells[slot];
  Genome genome;
  genome.argument = base + "@" + std::to_string(slot);
  genome.kind = SourceKind::savedCell;
  genome.slot = slot;
  genome.cell = cell;
  genome.name = std::string(cell.name.chars.data(), cell.name.length);
  genome.words = genomes::CellGenome(world, cell);
  genome.daughterWords.resize(cell.daughterLength);
  for (int32_t i = 0; i < cell.daughterLength; ++i) {
    genome.daughterWords[i] = static_cast<uint16_t>(engine::PoolRead(world, cell.daughterStart + i));
  }
  return genome;
}

SavedRun ReadSavedRun(const std::string& base) {
  for (const char* extension : {".sv1", ".sv2", ".sv3"}) {
    std::error_code error;
    if (!fs::exists(base + extension, error)) {
      return {nullptr, Fault(base, std::string("no saved run: ") + base + extension + " is missing")};
    }
  }
  auto world = std::make_unique<engine::World>();
  const genomes::LoadResult loaded = genomes::LoadSystem(*world, base);
  if (loaded.outcome != genomes::LoadOutcome::loaded) return {nullptr, {loaded.message, 1}};
  // The saved run as it ran, its bank name included, as --load takes it.
  if (loaded.savedSettings) genomes::TakeSavedSettings(world->settings, *loaded.savedSettings);
  return {std::move(world), {}};
}

BankRead ReadBank(const std::string& directory) {
  BankRead bank;
  std::error_code error;
  const fs::file_status status = fs::status(directory, error);
  if (error || !fs::exists(status)) {
    bank.failure = Fault(directory, "no such directory");
    return bank;
  }
  if (!fs::is_directory(status)) {
    bank.failure = Fault(directory, "is not a directory");
    return bank;
  }
  using genomes::BankEntryKind;
  const std::vector<std::string> folders = genomes::ListBankEntries(directory, "G", BankEntryKind::directory, error);
  if (error) {
    bank.failure = Fault(directory, "cannot be read: " + error.message());
    return bank;
  }
  for (const std::string& folder : folders) {
    const std::optional<int32_t> length = genomes::LengthOfDirectoryName(folder);
    if (!length) continue;
    const std::string folderPath = (fs::path(directory) / folder).string();
    const std::vector<std::string> files =
        genomes::ListBankEntries(folderPath, genomes::GenotypeFilePrefix(*length), BankEntryKind::regularFile, error);
    if (error) {
      bank.failure = Fault(folderPath, "cannot be read: " + error.message());
      return bank;
    }
    for (const std::string& fileName : files) {
      if (!genomes::IsGenotypeFileName(fileName, *length)) continue;
      BankedGenotype genotype;
      genotype.path = (fs::path(folderPath) / fileName).string();
      genotype.name = genomes::GenotypeNameOfFile(*length, fileName);
      std::string bytes;
      std::optional<LabFailure> failure = ReadFileBytes(genotype.path, genomeTextLimit, bytes);
      if (!failure) failure = ParseGenotype(genotype.path, bytes, *length, genotype.header, genotype.words);
      if (failure) {
        bank.failure = failure;
        return bank;
      }
      bank.genotypes.push_back(std::move(genotype));
    }
  }
  return bank;
}

bool SameGenome(const std::vector<uint16_t>& a, const std::vector<uint16_t>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (genomes::CanonicalWord(a[i]) != genomes::CanonicalWord(b[i])) return false;
  }
  return true;
}

}  // namespace poolsim::poollab
