// The gene bank.
//
// Banking a cell of length L looks at every genotype file of the length directory
// geneBankName/G<L>, in ascending name order, for one whose genome reads the same as the cell's,
// instruction by instruction as mnemonic text. A match gives the cell that genotype's name. Without
// one the genome is stored under the code one above the highest code seen, so codes count up per
// length, a code freed by a deleted file is never reused, and the bank carries on across runs. A
// BankMemory, when given, answers in place of reading the directory and its files again.
#include "genomes/gene_bank.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <vector>

#include "common/io_error.h"
#include "common/little_endian.h"
#include "common/text.h"
#include "genomes/bank_directory.h"
#include "genomes/cell_genome.h"
#include "genomes/file_replace.h"
#include "genomes/genotype_name.h"

namespace poolsim::genomes {
namespace {

// The final name of a path: separators are '/'.
std::string FileNameOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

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

void NameAfterFile(engine::Cell& cell, const std::string& fileName) {
  SetName(cell, GenotypeNameOfFile(cell.length, fileName));
  cell.flags |= engine::flagNamed;
}

void BankCellHook(void* context, engine::World& world, uint16_t slot) {
  if (context == nullptr) {
    BankCell(world, slot, common::Clock{});
  } else {
    BankCell(world, slot, *static_cast<const common::Clock*>(context));
  }
}

void BankCellWithMemoryHook(void* context, engine::World& world, uint16_t slot) {
  BankMemory& memory = *static_cast<BankMemory*>(context);
  const common::Clock realClock;
  BankCell(world, slot, memory.clock() != nullptr ? *memory.clock() : realClock, &memory);
}

}  // namespace

GenotypeHeader ReadGenotypeHeader(const std::string& path) {
  std::array<uint8_t, genotypeHeaderBytes> bytes;
  if (ReadAt(path, 0, bytes.data(), bytes.size()) != genotypeHeaderBytes) return {};
  return DecodeGenotypeHeader(bytes.data());
}

bool MatchGenotype(engine::World& world, uint16_t slot, const std::string& path) {
  engine::Cell& cell = engine::CellAt(world, slot);
  std::array<uint16_t, engine::genomeBufferWords> words;
  if (!ReadGenomeWords(path, cell.length, words.data())) return false;
  if (!SameGenome(world, cell, words.data())) return false;
  NameAfterFile(cell, FileNameOf(path));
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

  SetName(cell, common::UpperText(GenotypeNameOfFile(cell.length, FileNameOf(path))));
  cell.flags |= engine::flagNamed;
  header.name = NameText(cell.name);

  std::vector<uint8_t> bytes(genotypeHeaderBytes + 2 * static_cast<size_t>(cell.length));
  EncodeGenotypeHeader(header, bytes.data());
  for (uint32_t i = 0; i < cell.length; ++i) {
    common::Put16(bytes.data() + genotypeHeaderBytes + 2 * i, GenomeWord(world, cell, i));
  }
  // Not forced to the disk: this runs inside the cycle, and a file cut short by a crash is shorter
  // than its header and genome and so never matches.
  TemporaryFile file;
  int error = WriteTemporaryFile(path, bytes.data(), bytes.size(), false, file);
  if (error == 0) error = RenameIntoPlace(file);
  if (error != 0) common::RaiseIoError(path, error);

  cell.flags &= static_cast<uint8_t>(~engine::flagMutant);
  ++world.events.genotypesBanked;
}

// From the header's last byte on, so that a file cut short inside its header is too short even for
// a count of 0 and never matches a cell of length 0.
bool ReadGenomeWords(const std::string& path, int32_t count, uint16_t* words) {
  if (count < 0 || count > engine::genomeBufferWords) return false;
  std::array<uint8_t, 1 + 2 * engine::genomeBufferWords> bytes;
  const size_t size = 1 + 2 * static_cast<size_t>(count);
  if (ReadAt(path, genotypeHeaderBytes - 1, bytes.data(), size) != static_cast<ssize_t>(size)) return false;
  for (int32_t i = 0; i < count; ++i) words[i] = common::Get16(bytes.data() + 1 + 2 * i);
  return true;
}

void BankCell(engine::World& world, uint16_t slot, const common::Clock& clock, BankMemory* memory) {
  const std::string& bank = world.settings.geneBankName;
  if (!world.settings.banker || bank.empty()) return;
  engine::Cell& cell = engine::CellAt(world, slot);

  if (memory != nullptr) {
    bool looked = false;
    BankMemory::Directory* kept = memory->Recall(bank, cell.length, world.counters.cycleCount, false, looked);
    BankMemory::Finding finding;
    if (kept != nullptr) finding = memory->Find(*kept, world, cell);
    if (kept != nullptr && finding.match < 0 && !looked) {
      // No match is about to write a file: first whatever has happened since the last look.
      kept = memory->Recall(bank, cell.length, world.counters.cycleCount, true, looked);
      if (kept != nullptr) finding = memory->Find(*kept, world, cell);
    }
    if (kept != nullptr) {
      if (finding.match >= 0) {
        SetName(cell, kept->files[static_cast<size_t>(finding.match)].cellName);
        cell.flags |= engine::flagNamed;
        return;
      }
      const std::string name = kept->prefix + GenotypeLetters(static_cast<int16_t>(finding.best + 1));
      WriteGenotype(world, slot, kept->path + "/" + name, clock);
      memory->Banked(*kept, name);
      return;
    }
  }

  const std::string directory = LengthDirectoryPath(bank, cell.length);
  const std::string prefix = GenotypeFilePrefix(cell.length);
  // Normally they exist already; any other failure shows when the genotype file is written.
  mkdir(bank.c_str(), 0777);
  mkdir(directory.c_str(), 0777);
  // A directory that cannot be read on, like one that is not there, ends the list without error.
  std::error_code unreadable;
  int16_t best = -1;
  for (const std::string& name : ListBankEntries(directory, prefix, BankEntryKind::regularFile, unreadable)) {
    best = std::max(best, CodeOfGenotypeFile(name));
    if (MatchGenotype(world, slot, directory + "/" + name)) return;
  }
  WriteGenotype(world, slot, directory + "/" + prefix + GenotypeLetters(static_cast<int16_t>(best + 1)), clock);
}

void InstallBankHook(engine::World& world, const common::Clock* clock) {
  world.hooks.bankContext = const_cast<common::Clock*>(clock);
  world.hooks.bankCell = BankCellHook;
}

void InstallBankHook(engine::World& world, BankMemory& memory) {
  world.hooks.bankContext = &memory;
  world.hooks.bankCell = BankCellWithMemoryHook;
}

}  // namespace poolsim::genomes
