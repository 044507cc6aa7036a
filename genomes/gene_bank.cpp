// The gene bank.
//
// Banking a cell of length L looks at every genotype file of the length directory
// geneBankName/G<L>, in ascending name order, for one whose genome reads the same as the cell's,
// instruction by instruction as mnemonic text. A match gives the cell that genotype's name. Without
// one the genome is stored under the code one above the highest code seen, so codes count up per
// length, a code freed by a deleted file is never reused, and the bank carries on across runs. The
// bank keeps no state in memory besides genomeBuffer: every call reads the directory afresh.
#include "genomes/gene_bank.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <filesystem>
#include <vector>

#include "common/file_names.h"
#include "common/io_error.h"
#include "common/little_endian.h"
#include "common/text.h"
#include "engine/pool.h"
#include "genomes/file_replace.h"
#include "genomes/mnemonics.h"

namespace poolsim::genomes {
namespace {

// The final name of a path: separators are '/'.
std::string FileNameOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string LengthDigits(const engine::Cell& cell) { return common::ZeroPad(cell.length, 4); }

std::string NameText(const engine::CellName& name) { return std::string(name.chars.data(), name.length); }

void SetName(engine::Cell& cell, const std::string& text) {
  const std::string cut = common::LeftPart(text, 7);
  cell.name.length = static_cast<uint8_t>(cut.size());
  cell.name.chars.fill(0);
  std::copy(cut.begin(), cut.end(), cell.name.chars.begin());
}

// Reads up to size bytes from offset; the number read, or -1 when the file cannot be opened or
// read (a missing file included).
ssize_t ReadAt(const std::string& path, off_t offset, uint8_t* bytes, size_t size) {
  const int descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (descriptor < 0) return -1;
  size_t got = 0;
  while (got < size) {
    const ssize_t n = pread(descriptor, bytes + got, size - got, offset + static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      got = static_cast<size_t>(-1);
      break;
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  close(descriptor);
  return static_cast<ssize_t>(got);
}

// The genotype files of a length directory in ascending name order: regular files named "G",
// the length digits, "." and anything.
std::vector<std::string> GenotypeFileNames(const std::string& directory, const std::string& prefix) {
  std::vector<std::string> names;
  std::error_code error;
  std::filesystem::directory_iterator entries(directory, error);
  if (error) return names;
  // A directory that cannot be read on, like one that is not there, ends the list without error.
  for (; !error && entries != std::filesystem::directory_iterator(); entries.increment(error)) {
    std::string name = entries->path().filename().string();
    std::error_code typeError;
    if (name.starts_with(prefix) && entries->is_regular_file(typeError)) names.push_back(std::move(name));
  }
  std::sort(names.begin(), names.end());
  return names;
}

void BankCellHook(void* context, engine::World& world, uint16_t slot) {
  if (context == nullptr) {
    BankCell(world, slot, common::Clock{});
  } else {
    BankCell(world, slot, *static_cast<const common::Clock*>(context));
  }
}

}  // namespace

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

bool ReadGenotypeGenome(engine::World& world, const std::string& path, int32_t count) {
  if (count < 0 || count > engine::genomeBufferWords) return false;
  // From the header's last byte on, so that a file cut short inside its header is too short even
  // for a count of 0 and never matches a cell of length 0.
  std::array<uint8_t, 1 + 2 * engine::genomeBufferWords> bytes;
  const size_t size = 1 + 2 * static_cast<size_t>(count);
  if (ReadAt(path, genotypeHeaderBytes - 1, bytes.data(), size) != static_cast<ssize_t>(size)) return false;
  for (int32_t i = 0; i < count; ++i) world.genomeBuffer[i] = common::Get16(bytes.data() + 1 + 2 * i);
  return true;
}

GenotypeHeader ReadGenotypeHeader(const std::string& path) {
  std::array<uint8_t, genotypeHeaderBytes> bytes;
  if (ReadAt(path, 0, bytes.data(), bytes.size()) != genotypeHeaderBytes) return {};
  return DecodeGenotypeHeader(bytes.data());
}

bool MatchGenotype(engine::World& world, uint16_t slot, const std::string& path) {
  engine::Cell& cell = engine::CellAt(world, slot);
  if (!ReadGenotypeGenome(world, path, cell.length)) return false;
  for (uint32_t i = 0; i < cell.length; ++i) {
    const auto word = static_cast<uint16_t>(engine::PoolRead(world, static_cast<int32_t>(cell.start + i)));
    if (CanonicalWord(word) != CanonicalWord(world.genomeBuffer[i])) return false;
  }
  SetName(cell, LengthDigits(cell) + common::FileExtension(FileNameOf(path)));
  cell.flags |= engine::flagNamed;
  return true;
}

void WriteGenotype(engine::World& world, uint16_t slot, const std::string& path, const common::Clock& clock) {
  engine::Cell& cell = engine::CellAt(world, slot);
  GenotypeHeader header;
  header.parent = NameText(cell.name);
  header.cycle = world.counters.cycleCount;
  header.instructionLow = world.counters.instructionCount;
  header.instructionBillions = world.counters.instructionBillions;
  header.ipMark = cell.ipMark;
  header.sliceAgerMax = world.settings.sliceAgerMax;
  header.searchConstant = world.settings.searchConstant;
  header.searchRange = world.settings.searchRange;
  header.reapRange = world.settings.reapRange;
  header.slicer = world.settings.slicer;
  header.time = common::LeftPart(common::TimeText(clock), 8);
  header.date = common::DateText(clock);

  SetName(cell, common::UpperText(LengthDigits(cell) + common::FileExtension(FileNameOf(path))));
  cell.flags |= engine::flagNamed;
  header.name = NameText(cell.name);

  std::vector<uint8_t> bytes(genotypeHeaderBytes + 2 * static_cast<size_t>(cell.length));
  EncodeGenotypeHeader(header, bytes.data());
  for (uint32_t i = 0; i < cell.length; ++i)
    common::Put16(bytes.data() + genotypeHeaderBytes + 2 * i,
                  static_cast<uint16_t>(engine::PoolRead(world, static_cast<int32_t>(cell.start + i))));
  // Not forced to the disk: this runs inside the cycle, and a file cut short by a crash is shorter
  // than its header and genome and so never matches.
  TemporaryFile file;
  int error = WriteTemporaryFile(path, bytes.data(), bytes.size(), false, file);
  if (error == 0) error = RenameIntoPlace(file);
  if (error != 0) common::IoErrorExit(path, error);

  cell.flags &= static_cast<uint8_t>(~engine::flagMutant);
}

void BankCell(engine::World& world, uint16_t slot, const common::Clock& clock) {
  const std::string& bank = world.settings.geneBankName;
  if (!world.settings.banker || bank.empty()) return;
  const std::string digits = LengthDigits(engine::CellAt(world, slot));
  const std::string directory = bank + "/G" + digits;
  // Normally they exist already; any other failure shows when the genotype file is written.
  mkdir(bank.c_str(), 0777);
  mkdir(directory.c_str(), 0777);

  int16_t best = -1;
  for (const std::string& name : GenotypeFileNames(directory, "G" + digits + ".")) {
    const int16_t code = GenotypeCode(common::UpperText(common::FileExtension(name)));
    if (code > best) best = code;
    if (MatchGenotype(world, slot, directory + "/" + name)) return;
  }
  best = static_cast<int16_t>(best + 1);
  WriteGenotype(world, slot, directory + "/G" + digits + "." + GenotypeLetters(best), clock);
}

void InstallBankHook(engine::World& world, const common::Clock* clock) {
  world.hooks.bankContext = const_cast<common::Clock*>(clock);
  world.hooks.bankCell = BankCellHook;
}

}  // namespace poolsim::genomes
