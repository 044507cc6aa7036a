// The gene bank.
//
// Banking a cell of length L looks at every genotype file of the length directory
// geneBankName/G<L>, in ascending name order, for one whose genome reads the same as the cell's,
// instruction by instruction as mnemonic text. A match gives the cell that genotype's name. Without
// one the genome is stored under the code one above the highest code seen, so codes count up per
// length, a code freed by a deleted file is never reused, and the bank carries on across runs.
//
// Read afresh, a call opens every file of the directory until it finds the genome, which in a run
// that banks is most of the time spent. A BankMemory keeps the names and genomes instead and is
// told by the system of every change made to a directory meanwhile; it gives the same answers and
// leaves genomeBuffer holding the same words, those of the last file that was read.
#include "genomes/gene_bank.h"

#include <fcntl.h>
#include <sys/inotify.h>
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

// Genomes are the same when every word reads as the same mnemonic text.
bool SameGenome(const engine::World& world, const engine::Cell& cell, const uint16_t* words) {
  for (uint32_t i = 0; i < cell.length; ++i) {
    const auto word = static_cast<uint16_t>(engine::PoolRead(world, static_cast<int32_t>(cell.start + i)));
    if (CanonicalWord(word) != CanonicalWord(words[i])) return false;
  }
  return true;
}

void NameAfterFile(engine::Cell& cell, const std::string& fileName) {
  SetName(cell, LengthDigits(cell) + common::FileExtension(fileName));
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

// The changes watched: in a directory, to its names and to itself (a change of its permissions may
// make it unreadable); in a file, to its contents, permissions and links.
constexpr uint32_t directoryChanges =
    IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF;
constexpr uint32_t fileChanges = IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB | IN_DELETE_SELF;
constexpr uint32_t directoryGone = IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED | IN_UNMOUNT;

// The genotype files of a length directory, as GenotypeFileNames finds them, and which are links.
std::vector<BankMemory::Genotype> GenotypeFiles(const std::string& directory, const std::string& prefix) {
  std::vector<BankMemory::Genotype> files;
  for (std::string& name : GenotypeFileNames(directory, prefix)) {
    std::error_code error;
    const bool link = std::filesystem::is_symlink(directory + "/" + name, error);
    files.push_back({std::move(name), BankMemory::Genotype::Read::notYet, {}, link || error});
  }
  return files;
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
  std::array<uint16_t, engine::genomeBufferWords> words;
  if (!ReadGenomeWords(path, count, words.data())) return false;
  std::copy(words.begin(), words.begin() + count, world.genomeBuffer.begin());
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
  if (!SameGenome(world, cell, world.genomeBuffer.data())) return false;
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

BankMemory::BankMemory(const common::Clock* clock)
    : clock_(clock), watcher_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {}

BankMemory::~BankMemory() {
  if (watcher_ >= 0) close(watcher_);
}

void BankMemory::Forget(const std::string& directory, bool watchGone) {
  const auto found = directories_.find(directory);
  if (found == directories_.end()) return;
  if (!watchGone) inotify_rm_watch(watcher_, found->second.watch);
  watched_.erase(found->second.watch);
  directories_.erase(found);
}

void BankMemory::ForgetAll() {
  while (!directories_.empty()) Forget(directories_.begin()->first, false);
  for (const auto& file : watchedFiles_) inotify_rm_watch(watcher_, file.first);
  watchedFiles_.clear();
}

void BankMemory::TakeEvents() {
  alignas(inotify_event) char buffer[8192];
  while (true) {
    const ssize_t got = read(watcher_, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return;  // EAGAIN: nothing more has happened
    for (ssize_t at = 0; at < got;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      if ((event->mask & IN_Q_OVERFLOW) != 0) {
        // Changes were lost: nothing kept can be trusted.
        ForgetAll();
        continue;
      }
      if (const auto file = watchedFiles_.find(event->wd); file != watchedFiles_.end()) {
        // The genome of every name that leads to the file must be read again (a file stays what
        // it is, so the names themselves stand).
        for (const auto& [directory, name] : file->second) {
          const auto kept = directories_.find(directory);
          if (kept == directories_.end()) continue;
          for (Genotype& genotype : kept->second.files) {
            if (genotype.name == name) genotype.read = Genotype::Read::notYet;
          }
        }
        if ((event->mask & IN_IGNORED) == 0) inotify_rm_watch(watcher_, event->wd);
        watchedFiles_.erase(file);
        continue;
      }
      const auto watched = watched_.find(event->wd);
      if (watched == watched_.end()) continue;
      const std::string directory = watched->second;
      if ((event->mask & directoryGone) != 0) {
        Forget(directory, (event->mask & IN_IGNORED) != 0);
        continue;
      }
      Directory& kept = directories_[directory];
      if (event->len == 0) {
        kept.listed = false;  // the directory's own permissions
        continue;
      }
      const std::string name = event->name;
      // Such as the hidden temporary file of a genotype being written.
      if (!name.starts_with(kept.prefix)) continue;
      if ((event->mask & IN_MOVED_TO) != 0) {
        const auto own = std::find(kept.ownArrivals.begin(), kept.ownArrivals.end(), name);
        if (own != kept.ownArrivals.end()) {
          kept.ownArrivals.erase(own);
          continue;
        }
      }
      kept.listed = false;
      for (Genotype& file : kept.files) {
        if (file.name == name) file.read = Genotype::Read::notYet;
      }
    }
  }
}

BankMemory::Directory* BankMemory::Recall(const std::string& bank, const std::string& directory,
                                          const std::string& prefix) {
  if (watcher_ < 0) return nullptr;
  if (bank != bank_) {
    ForgetAll();
    bank_ = bank;
  }
  TakeEvents();
  // The path must still name the directory watched: a parent renamed, or another working
  // directory for a relative bank name, would lead elsewhere without a change inside it.
  struct stat status {};
  const bool there = stat(directory.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
  auto found = directories_.find(directory);
  if (found != directories_.end() &&
      (!there || found->second.device != status.st_dev || found->second.inode != status.st_ino)) {
    Forget(directory, false);
    found = directories_.end();
  }
  if (found == directories_.end()) {
    // Normally they exist already; any other failure shows when the genotype file is written.
    mkdir(bank.c_str(), 0777);
    mkdir(directory.c_str(), 0777);
    // Watched before it is read, so that no change can fall between the two.
    const int watch = inotify_add_watch(watcher_, directory.c_str(), directoryChanges | IN_ONLYDIR);
    if (watch < 0) return nullptr;
    if (stat(directory.c_str(), &status) != 0) {
      inotify_rm_watch(watcher_, watch);
      return nullptr;
    }
    // A second path to a directory already kept gets the same watch: keep one of them.
    if (const auto twin = watched_.find(watch); twin != watched_.end()) Forget(twin->second, false);
    Directory& fresh = directories_[directory];
    fresh.watch = watch;
    fresh.prefix = prefix;
    fresh.device = status.st_dev;
    fresh.inode = status.st_ino;
    watched_[watch] = directory;
    found = directories_.find(directory);
  }
  Directory& kept = found->second;
  if (!kept.listed || kept.links) {
    std::vector<Genotype> files = GenotypeFiles(directory, prefix);
    kept.links = false;
    for (Genotype& file : files) {
      kept.links = kept.links || file.symbolicLink;
      const auto before = std::find_if(kept.files.begin(), kept.files.end(),
                                       [&](const Genotype& old) { return old.name == file.name; });
      if (before != kept.files.end() && !file.symbolicLink) {
        file.read = before->read;
        file.words = std::move(before->words);
      }
    }
    kept.files = std::move(files);
    kept.listed = true;
  }
  return &kept;
}

bool BankMemory::ReadGenome(const std::string& directory, Genotype& file, int32_t length) {
  const std::string path = directory + "/" + file.name;
  file.words.resize(static_cast<size_t>(std::max(length, 0)));
  // Watched before it is read, so that no change can fall between the two.
  const int watch = file.symbolicLink ? -1 : inotify_add_watch(watcher_, path.c_str(), fileChanges | IN_DONT_FOLLOW);
  const bool read = ReadGenomeWords(path, length, file.words.data());
  if (watch < 0) {
    file.read = Genotype::Read::notYet;
    return read;
  }
  watchedFiles_[watch].emplace_back(directory, file.name);
  file.read = read ? Genotype::Read::words : Genotype::Read::failed;
  return read;
}

void BankCell(engine::World& world, uint16_t slot, const common::Clock& clock, BankMemory* memory) {
  const std::string& bank = world.settings.geneBankName;
  if (!world.settings.banker || bank.empty()) return;
  engine::Cell& cell = engine::CellAt(world, slot);
  const std::string digits = LengthDigits(cell);
  const std::string directory = bank + "/G" + digits;
  const std::string prefix = "G" + digits + ".";
  BankMemory::Directory* kept = memory != nullptr ? memory->Recall(bank, directory, prefix) : nullptr;

  int16_t best = -1;
  if (kept == nullptr) {
    // Normally they exist already; any other failure shows when the genotype file is written.
    mkdir(bank.c_str(), 0777);
    mkdir(directory.c_str(), 0777);
    for (const std::string& name : GenotypeFileNames(directory, prefix)) {
      const int16_t code = GenotypeCode(common::UpperText(common::FileExtension(name)));
      if (code > best) best = code;
      if (MatchGenotype(world, slot, directory + "/" + name)) return;
    }
  } else {
    using Read = BankMemory::Genotype::Read;
    const BankMemory::Genotype* lastRead = nullptr;
    bool matched = false;
    for (BankMemory::Genotype& file : kept->files) {
      const int16_t code = GenotypeCode(common::UpperText(common::FileExtension(file.name)));
      if (code > best) best = code;
      const bool readable = file.read == Read::notYet ? memory->ReadGenome(directory, file, cell.length)
                                                      : file.read == Read::words;
      if (!readable) continue;
      lastRead = &file;
      if (SameGenome(world, cell, file.words.data())) {
        NameAfterFile(cell, file.name);
        matched = true;
        break;
      }
    }
    // As the reads one after another would have left it.
    if (lastRead != nullptr) std::copy(lastRead->words.begin(), lastRead->words.end(), world.genomeBuffer.begin());
    if (matched) return;
  }
  best = static_cast<int16_t>(best + 1);
  const std::string name = "G" + digits + "." + GenotypeLetters(best);
  WriteGenotype(world, slot, directory + "/" + name, clock);
  if (kept != nullptr) {
    // The new name goes straight into the list; its genome is read, and the file watched, when it
    // is first compared, so that nothing done to it in between goes unseen.
    const auto at = std::lower_bound(kept->files.begin(), kept->files.end(), name,
                                     [](const BankMemory::Genotype& file, const std::string& n) { return file.name < n; });
    if (at != kept->files.end() && at->name == name) {
      at->read = BankMemory::Genotype::Read::notYet;
    } else {
      kept->files.insert(at, {name, BankMemory::Genotype::Read::notYet, {}, false});
    }
    kept->ownArrivals.push_back(name);
  }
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
