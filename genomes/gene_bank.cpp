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
// leaves genomeBuffer holding the same words, those of the last file that was read. Once every
// file of a directory is read it finds a genome by the hash of its mnemonic words: once a genotype
// the bank holds dominates a run, nearly every birth asks for it again, and then the ask must cost
// no system call, no name built and no genome compared word by word with every file before it.
#include "genomes/gene_bank.h"

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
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

int16_t CodeOfName(const std::string& name) { return GenotypeCode(common::UpperText(common::FileExtension(name))); }

// A genotype file not read yet, with what its name gives; digits are those of the length.
BankMemory::Genotype NewGenotype(std::string name, const std::string& digits, bool symbolicLink) {
  BankMemory::Genotype file;
  file.code = CodeOfName(name);
  file.cellName = digits + common::FileExtension(name);
  file.name = std::move(name);
  file.symbolicLink = symbolicLink;
  return file;
}

std::string DigitsOfPrefix(const std::string& prefix) { return prefix.substr(1, prefix.size() - 2); }

// The genotype files of a length directory, as GenotypeFileNames finds them, and which are links.
std::vector<BankMemory::Genotype> GenotypeFiles(const std::string& directory, const std::string& prefix) {
  std::vector<BankMemory::Genotype> files;
  const std::string digits = DigitsOfPrefix(prefix);
  for (std::string& name : GenotypeFileNames(directory, prefix)) {
    std::error_code error;
    const bool link = std::filesystem::is_symlink(directory + "/" + name, error);
    files.push_back(NewGenotype(std::move(name), digits, link || error));
  }
  return files;
}

// Of the canonical words, so that genomes that read the same hash the same: four words a step,
// each step a multiply and a shift (FNV-1a a word at a time was most of an ask).
uint64_t HashOfWords(const uint16_t* words, size_t count) {
  uint64_t hash = 14695981039346656037ull ^ count;
  size_t i = 0;
  for (; i + 4 <= count; i += 4) {
    uint64_t four = 0;
    std::memcpy(&four, words + i, sizeof four);
    hash = (hash ^ four) * 0x9E3779B97F4A7C15ull;
    hash ^= hash >> 29;
  }
  for (; i < count; ++i) hash = (hash ^ words[i]) * 1099511628211ull;
  return hash;
}

// What a call finds in a directory kept: the first file whose genome reads as the cell's, the last
// file read on the way (all of them when none matches), and the highest code seen on the way.
struct Finding {
  int32_t match = -1;
  int32_t lastRead = -1;
  int16_t best = -1;
};

// Reads what is not read yet and indexes the genomes; false when some file stays unread (it cannot
// be watched, or is a link), and then the directory is searched file by file. Files appended since
// the index was built are added to it: rebuilt after every new genotype, it would cost a run time
// in proportion to the genotypes of a length each time one more is born.
bool IndexDirectory(BankMemory& memory, BankMemory::Directory& kept, int32_t length) {
  if (kept.indexed && kept.indexedFiles == kept.files.size()) return true;
  if (kept.links) return false;
  using Read = BankMemory::Genotype::Read;
  const size_t from = kept.indexed ? kept.indexedFiles : 0;
  for (size_t i = from; i < kept.files.size(); ++i) {
    BankMemory::Genotype& file = kept.files[i];
    if (file.read == Read::notYet) memory.ReadGenome(kept.path, file, length);
    if (file.read == Read::notYet) return false;
  }
  if (from == 0) {
    kept.byGenome.clear();
    kept.highestCode = -1;
    kept.lastWords = -1;
  }
  for (size_t i = from; i < kept.files.size(); ++i) {
    const BankMemory::Genotype& file = kept.files[i];
    kept.highestCode = std::max(kept.highestCode, file.code);
    if (file.read != Read::words) continue;
    kept.lastWords = static_cast<int32_t>(i);
    kept.byGenome[file.hash].push_back(static_cast<uint32_t>(i));
  }
  kept.indexed = true;
  kept.indexedFiles = kept.files.size();
  return true;
}

Finding FindInDirectory(BankMemory& memory, BankMemory::Directory& kept, const engine::World& world,
                        const engine::Cell& cell) {
  Finding finding;
  if (IndexDirectory(memory, kept, cell.length)) {
    std::array<uint16_t, engine::genomeBufferWords> canonical;
    const size_t count = std::min<size_t>(cell.length, canonical.size());
    for (size_t i = 0; i < count; ++i) {
      canonical[i] = memory.Canonical(static_cast<uint16_t>(engine::PoolRead(world, static_cast<int32_t>(cell.start + i))));
    }
    if (const auto same = kept.byGenome.find(HashOfWords(canonical.data(), count)); same != kept.byGenome.end()) {
      for (const uint32_t i : same->second) {
        const std::vector<uint16_t>& words = kept.files[i].canonical;
        if (words.size() == count && std::equal(words.begin(), words.end(), canonical.begin())) {
          // The files before it compared unequal and were all read on the way; the highest code
          // matters only when nothing matches.
          finding.match = finding.lastRead = static_cast<int32_t>(i);
          return finding;
        }
      }
    }
    finding.lastRead = kept.lastWords;
    finding.best = kept.highestCode;
    return finding;
  }
  using Read = BankMemory::Genotype::Read;
  for (size_t i = 0; i < kept.files.size(); ++i) {
    BankMemory::Genotype& file = kept.files[i];
    finding.best = std::max(finding.best, file.code);
    const bool readable = file.read == Read::notYet ? memory.ReadGenome(kept.path, file, cell.length)
                                                    : file.read == Read::words;
    if (!readable) continue;
    finding.lastRead = static_cast<int32_t>(i);
    if (SameGenome(world, cell, file.words.data())) {
      finding.match = static_cast<int32_t>(i);
      break;
    }
  }
  return finding;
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

BankMemory::BankMemory(const common::Clock* clock)
    : clock_(clock), watcher_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
  for (int high = 0; high < 256; ++high) {
    canonicalHigh_[high] = CanonicalWord(static_cast<uint16_t>(high << 8));
    canonicalLowMask_[high] = static_cast<uint8_t>(CanonicalWord(static_cast<uint16_t>(high << 8 | 0xFF)) & 0xFF);
  }
}

BankMemory::~BankMemory() {
  if (watcher_ >= 0) close(watcher_);
}

void BankMemory::Forget(const std::string& directory, bool watchGone) {
  const auto found = directories_.find(directory);
  if (found == directories_.end()) return;
  if (!watchGone) inotify_rm_watch(watcher_, found->second.watch);
  watched_.erase(found->second.watch);
  directories_.erase(found);
  byLength_.clear();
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
          kept->second.indexed = false;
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
        kept.indexed = false;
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
      kept.indexed = false;
      for (Genotype& file : kept.files) {
        if (file.name == name) file.read = Genotype::Read::notYet;
      }
    }
  }
}

BankMemory::Directory* BankMemory::Recall(const std::string& bank, uint16_t length, int32_t cycle, bool lookNow,
                                          bool& looked) {
  looked = false;
  if (watcher_ < 0) return nullptr;
  if (bank != bank_) {
    ForgetAll();
    bank_ = bank;
    lookCycle_ = INT64_MIN;
  }
  if (lookNow || cycle != lookCycle_) {
    TakeEvents();
    ++looks_;
    lookCycle_ = cycle;
    looked = true;
  }
  if (const auto known = byLength_.find(length); known != byLength_.end()) {
    Directory& kept = *known->second;
    if (kept.lookedAt == looks_ && kept.listed && !kept.links) return &kept;
  }
  const std::string digits = common::ZeroPad(length, 4);
  const std::string directory = bank + "/G" + digits;
  const std::string prefix = "G" + digits + ".";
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
    fresh.path = directory;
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
        file.canonical = std::move(before->canonical);
        file.hash = before->hash;
      }
    }
    kept.files = std::move(files);
    kept.listed = true;
    kept.indexed = false;
  }
  kept.lookedAt = looks_;
  byLength_[length] = &kept;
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
  if (read) {
    file.canonical.resize(file.words.size());
    std::transform(file.words.begin(), file.words.end(), file.canonical.begin(), CanonicalWord);
    file.hash = HashOfWords(file.canonical.data(), file.canonical.size());
  }
  return read;
}

void BankCell(engine::World& world, uint16_t slot, const common::Clock& clock, BankMemory* memory) {
  const std::string& bank = world.settings.geneBankName;
  if (!world.settings.banker || bank.empty()) return;
  engine::Cell& cell = engine::CellAt(world, slot);

  if (memory != nullptr) {
    bool looked = false;
    BankMemory::Directory* kept = memory->Recall(bank, cell.length, world.counters.cycleCount, false, looked);
    Finding finding;
    if (kept != nullptr) finding = FindInDirectory(*memory, *kept, world, cell);
    if (kept != nullptr && finding.match < 0 && !looked) {
      // No match is about to write a file: first whatever has happened since the last look.
      kept = memory->Recall(bank, cell.length, world.counters.cycleCount, true, looked);
      if (kept != nullptr) finding = FindInDirectory(*memory, *kept, world, cell);
    }
    if (kept != nullptr) {
      // As the reads one after another would have left it.
      if (finding.lastRead >= 0) {
        const std::vector<uint16_t>& words = kept->files[static_cast<size_t>(finding.lastRead)].words;
        std::copy(words.begin(), words.end(), world.genomeBuffer.begin());
      }
      if (finding.match >= 0) {
        SetName(cell, kept->files[static_cast<size_t>(finding.match)].cellName);
        cell.flags |= engine::flagNamed;
        return;
      }
      const auto code = static_cast<int16_t>(finding.best + 1);
      const std::string name = kept->prefix + GenotypeLetters(code);
      WriteGenotype(world, slot, kept->path + "/" + name, clock);
      // The new name goes straight into the list; its genome is read, and the file watched, when
      // it is first compared, so that nothing done to it in between goes unseen.
      const auto at = std::lower_bound(kept->files.begin(), kept->files.end(), name,
                                       [](const BankMemory::Genotype& file, const std::string& n) { return file.name < n; });
      // Only a name after all the others leaves the index as it is (the next code is nearly always
      // that); any other shifts the files it counts by.
      if (at != kept->files.end() && at->name == name) {
        at->read = BankMemory::Genotype::Read::notYet;
        kept->indexed = false;
      } else {
        if (at != kept->files.end()) kept->indexed = false;
        kept->files.insert(at, NewGenotype(name, DigitsOfPrefix(kept->prefix), false));
      }
      kept->ownArrivals.push_back(name);
      return;
    }
  }

  const std::string digits = LengthDigits(cell);
  const std::string directory = bank + "/G" + digits;
  const std::string prefix = "G" + digits + ".";
  // Normally they exist already; any other failure shows when the genotype file is written.
  mkdir(bank.c_str(), 0777);
  mkdir(directory.c_str(), 0777);
  int16_t best = -1;
  for (const std::string& name : GenotypeFileNames(directory, prefix)) {
    best = std::max(best, CodeOfName(name));
    if (MatchGenotype(world, slot, directory + "/" + name)) return;
  }
  best = static_cast<int16_t>(best + 1);
  WriteGenotype(world, slot, directory + "/G" + digits + "." + GenotypeLetters(best), clock);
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
