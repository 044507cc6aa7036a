// Read afresh, a call of banking opens every file of the directory until it finds the genome, which
// in a run that banks is most of the time spent. The memory keeps the names and genomes instead and
// is told by the system of every change made to a directory meanwhile, and gives the same answers.
// Once every file of a directory is read it finds a genome by the hash of its mnemonic words: once
// a genotype the bank holds dominates a run, nearly every birth asks for it again, and then the ask
// must cost no system call, no name built and no genome compared word by word with every file
// before it.
#include "genomes/bank_memory.h"

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "genomes/bank_directory.h"
#include "genomes/cell_genome.h"
#include "genomes/gene_bank.h"
#include "genomes/genotype_name.h"
#include "genomes/mnemonics.h"

namespace poolsim::genomes {
namespace {

// The changes watched: in a directory, to its names and to itself (a change of its permissions may
// make it unreadable); in a file, to its contents, permissions and links.
constexpr uint32_t directoryChanges =
    IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF;
constexpr uint32_t fileChanges = IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB | IN_DELETE_SELF;
constexpr uint32_t directoryGone = IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED | IN_UNMOUNT;

// A genotype file not read yet, with what its name gives.
BankMemory::Genotype NewGenotype(std::string name, int32_t length, bool symbolicLink) {
  BankMemory::Genotype file;
  file.code = CodeOfGenotypeFile(name);
  file.cellName = GenotypeNameOfFile(length, name);
  file.name = std::move(name);
  file.symbolicLink = symbolicLink;
  return file;
}

// The genotype files of a length directory, as banking lists them, and which are links.
std::vector<BankMemory::Genotype> GenotypeFiles(const std::string& directory, int32_t length) {
  std::vector<BankMemory::Genotype> files;
  // A directory that cannot be read on, like one that is not there, ends the list without error.
  std::error_code unreadable;
  const std::string prefix = GenotypeFilePrefix(length);
  for (std::string& name : ListBankEntries(directory, prefix, BankEntryKind::regularFile, unreadable)) {
    std::error_code error;
    const bool link = std::filesystem::is_symlink(directory + "/" + name, error);
    files.push_back(NewGenotype(std::move(name), length, link || error));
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

}  // namespace

BankMemory::BankMemory(const common::Clock* clock) : clock_(clock), watcher_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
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
  const std::string directory = LengthDirectoryPath(bank, length);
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
    fresh.length = length;
    fresh.prefix = GenotypeFilePrefix(length);
    fresh.device = status.st_dev;
    fresh.inode = status.st_ino;
    watched_[watch] = directory;
    found = directories_.find(directory);
  }
  Directory& kept = found->second;
  if (!kept.listed || kept.links) {
    std::vector<Genotype> files = GenotypeFiles(directory, length);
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

// Reads what is not read yet and indexes the genomes; false when some file stays unread (it cannot
// be watched, or is a link), and then the directory is searched file by file. Files appended since
// the index was built are added to it: rebuilt after every new genotype, it would cost a run time
// in proportion to the genotypes of a length each time one more is born.
bool BankMemory::IndexDirectory(Directory& kept) {
  if (kept.indexed && kept.indexedFiles == kept.files.size()) return true;
  if (kept.links) return false;
  using Read = Genotype::Read;
  const size_t from = kept.indexed ? kept.indexedFiles : 0;
  for (size_t i = from; i < kept.files.size(); ++i) {
    Genotype& file = kept.files[i];
    if (file.read == Read::notYet) ReadGenome(kept.path, file, kept.length);
    if (file.read == Read::notYet) return false;
  }
  if (from == 0) {
    kept.byGenome.clear();
    kept.highestCode = -1;
  }
  for (size_t i = from; i < kept.files.size(); ++i) {
    const Genotype& file = kept.files[i];
    kept.highestCode = std::max(kept.highestCode, file.code);
    if (file.read == Read::words) kept.byGenome[file.hash].push_back(static_cast<uint32_t>(i));
  }
  kept.indexed = true;
  kept.indexedFiles = kept.files.size();
  return true;
}

BankMemory::Finding BankMemory::Find(Directory& kept, const engine::World& world, const engine::Cell& cell) {
  Finding finding;
  if (IndexDirectory(kept)) {
    std::array<uint16_t, engine::genomeBufferWords> canonical;
    const size_t count = std::min<size_t>(cell.length, canonical.size());
    for (size_t i = 0; i < count; ++i) canonical[i] = Canonical(GenomeWord(world, cell, static_cast<uint32_t>(i)));
    if (const auto same = kept.byGenome.find(HashOfWords(canonical.data(), count)); same != kept.byGenome.end()) {
      for (const uint32_t i : same->second) {
        const std::vector<uint16_t>& words = kept.files[i].canonical;
        // The files before it compared unequal; the highest code matters only when nothing matches.
        if (words.size() == count && std::equal(words.begin(), words.end(), canonical.begin())) {
          finding.match = static_cast<int32_t>(i);
          return finding;
        }
      }
    }
    finding.best = kept.highestCode;
    return finding;
  }
  using Read = Genotype::Read;
  for (size_t i = 0; i < kept.files.size(); ++i) {
    Genotype& file = kept.files[i];
    finding.best = std::max(finding.best, file.code);
    const bool readable =
        file.read == Read::notYet ? ReadGenome(kept.path, file, cell.length) : file.read == Read::words;
    if (readable && SameGenome(world, cell, file.words.data())) {
      finding.match = static_cast<int32_t>(i);
      break;
    }
  }
  return finding;
}

// The new name goes straight into the list; its genome is read, and the file watched, when it is
// first compared, so that nothing done to it in between goes unseen.
void BankMemory::Banked(Directory& kept, const std::string& name) {
  const auto at = std::lower_bound(kept.files.begin(), kept.files.end(), name,
                                   [](const Genotype& file, const std::string& n) { return file.name < n; });
  // Only a name after all the others leaves the index as it is (the next code is nearly always
  // that); any other shifts the files it counts by.
  if (at != kept.files.end() && at->name == name) {
    at->read = Genotype::Read::notYet;
    kept.indexed = false;
  } else {
    if (at != kept.files.end()) kept.indexed = false;
    kept.files.insert(at, NewGenotype(name, kept.length, false));
  }
  kept.ownArrivals.push_back(name);
}

}  // namespace poolsim::genomes
