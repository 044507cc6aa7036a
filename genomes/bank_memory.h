// What banking has read of the length directories, kept from one call to the next: the genotype
// files in name order and the genomes read from them. The system tells it of every change to a
// directory it keeps and to every file whose genome it keeps (inotify); those news are taken at the
// first call of each cycle, and again before a call that finds no match concludes so (it is about
// to write a file, and another writer in the program, such as the cell viewer, may have banked
// the genome meanwhile). So files added, removed, renamed or rewritten by hand, through any path,
// take effect by the next cycle exactly as if every call read the directory afresh; the files
// banking writes itself go straight into it. What the system cannot watch, and a directory that
// holds symbolic links, is read every time.
#pragma once

#include <sys/types.h>

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/clock.h"
#include "engine/world.h"

namespace poolsim::genomes {

class BankMemory {
 public:
  explicit BankMemory(const common::Clock* clock = nullptr);
  ~BankMemory();
  BankMemory(const BankMemory&) = delete;
  BankMemory& operator=(const BankMemory&) = delete;

  const common::Clock* clock() const { return clock_; }
  // Before a run that takes over a memory kept from an earlier run: its first call looks for news
  // whatever its cycle (the bank may have changed in between, the cycle count may be the same as at
  // the last look), and its files are stamped by its own clock.
  void StartRun(const common::Clock* clock) {
    clock_ = clock;
    lookCycle_ = INT64_MIN;
  }
  // CanonicalWord by two small tables, without a branch: an ask runs it on every word of the
  // genome. A word's canonical low byte is its two register fields mod 4 where its opcode reads them.
  uint16_t Canonical(uint16_t word) const {
    return static_cast<uint16_t>(canonicalHigh_[word >> 8] | (word & canonicalLowMask_[word >> 8]));
  }

  struct Genotype {
    std::string name;                                                         // the file name, G0020.AAA
    enum class Read : uint8_t { notYet, words, failed } read = Read::notYet;  // words: kept, watched
    std::vector<uint16_t> words;      // the genome as read for the directory's length
    bool symbolicLink = false;        // what it leads to is read every time
    int16_t code = 0;                 // of the name's extension, as the next free code is counted
    std::string cellName;             // what a cell of this genotype is named, 0020AAA
    std::vector<uint16_t> canonical;  // of words, as genomes are compared; with its hash
    uint64_t hash = 0;
  };
  struct Directory {
    int watch = -1;
    dev_t device = 0;
    ino_t inode = 0;
    uint16_t length = 0;    // of the genomes it holds
    std::string path;       // BANK/G0020
    std::string prefix;     // of the names that count: G0020.
    bool listed = false;    // files holds the directory's genotype files as they are now
    bool links = false;     // some file is a symbolic link: listed afresh every time
    uint64_t lookedAt = 0;  // the look for news this was last checked at
    std::vector<Genotype> files;
    std::vector<std::string> ownArrivals;  // names banking renamed into place itself
    // When every file has been read: the files of each canonical genome hash, in name order, and
    // the highest code, over the first indexedFiles files. Cleared by any change to files but one:
    // a file banking appends is added to it when it is read.
    bool indexed = false;
    size_t indexedFiles = 0;
    std::unordered_map<uint64_t, std::vector<uint32_t>> byGenome;
    int16_t highestCode = -1;
  };

  // The directory of the bank's genotypes of a length, as it stood at the last look for news, or
  // null when it cannot be kept (then it is to be read afresh). News are looked for when the cycle
  // is another than at the last look, or when lookNow; looked tells whether they were this time.
  Directory* Recall(const std::string& bank, uint16_t length, int32_t cycle, bool lookNow, bool& looked);

  // What banking finds in a directory kept: the first file in name order whose genome reads as
  // the cell's, or none (-1) and the highest code of all the files.
  struct Finding {
    int32_t match = -1;
    int16_t best = -1;
  };
  Finding Find(Directory& kept, const engine::World& world, const engine::Cell& cell);
  // Banking has just renamed the genotype file name into the directory itself.
  void Banked(Directory& kept, const std::string& name);
  // The system's watches it holds, of a user's few (/proc/sys/fs/inotify/max_user_watches): a
  // directory's and one for each file whose genome it keeps.
  size_t Watches() const { return watched_.size() + watchedFiles_.size(); }

 private:
  // Reads the genome of the file for a directory's length into file.words; it is kept (the file
  // watched from now on) unless the file is a link or cannot be watched. False when unreadable.
  bool ReadGenome(const std::string& directory, Genotype& file, int32_t length);
  bool IndexDirectory(Directory& kept);
  void TakeEvents();
  void Forget(const std::string& directory, bool watchGone);
  void ForgetAll();

  const common::Clock* clock_;
  std::array<uint16_t, 256> canonicalHigh_;    // by high byte: the canonical opcode byte
  std::array<uint8_t, 256> canonicalLowMask_;  // by high byte: the register field bits that count
  int watcher_;
  std::string bank_;  // the bank whose directories are kept
  std::map<std::string, Directory> directories_;
  std::unordered_map<int, std::string> watched_;  // watch descriptor to directory
  // Watch descriptor of a file to the directories and names whose genome is kept from it.
  std::unordered_map<int, std::vector<std::pair<std::string, std::string>>> watchedFiles_;
  // The directories kept, by length, so that a call builds no names; emptied when one is forgotten.
  std::unordered_map<uint16_t, Directory*> byLength_;
  uint64_t looks_ = 0;             // how many times news were looked for
  int64_t lookCycle_ = INT64_MIN;  // the cycle of the last look, none yet
};

}  // namespace poolsim::genomes
