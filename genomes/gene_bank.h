// The gene bank: one file per genotype, BANK/G0020/G0020.AAA, holding a 128-byte GenotypeHeader
// and the genome's words. A genotype is named by its length (four digits) and a three-letter code
// counted per length from AAA.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/clock.h"
#include "engine/world.h"
#include "genomes/genotype_header.h"

namespace poolsim::genomes {

// The code of the text's first three characters (trimmed, upper-cased), A = 0 ... Z = 25, in
// signed 16-bit arithmetic; other characters give other, possibly negative, numbers.
int16_t GenotypeCode(const std::string& text);
// The three capital letters of a code 0..17575.
std::string GenotypeLetters(int16_t code);

// What banking has read of the length directories, kept from one call to the next: the genotype
// files in name order and the genomes read from them. The system tells it of every change to a
// directory it keeps and to every file whose genome it keeps (inotify), so that files added,
// removed, renamed or rewritten by hand, through any path, take effect at the next call exactly
// as if every call read the directory afresh; the files banking writes itself go straight into it.
// What the system cannot watch, and a directory that holds symbolic links, is read every time.
class BankMemory {
 public:
  explicit BankMemory(const common::Clock* clock = nullptr);
  ~BankMemory();
  BankMemory(const BankMemory&) = delete;
  BankMemory& operator=(const BankMemory&) = delete;

  const common::Clock* clock() const { return clock_; }

  struct Genotype {
    std::string name;  // the file name, G0020.AAA
    enum class Read : uint8_t { notYet, words, failed } read = Read::notYet;  // words: kept, watched
    std::vector<uint16_t> words;  // the genome as read for the directory's length
    bool symbolicLink = false;    // what it leads to is read every time
  };
  struct Directory {
    int watch = -1;
    dev_t device = 0;
    ino_t inode = 0;
    std::string prefix;   // of the names that count: G0020.
    bool listed = false;  // files holds the directory's genotype files as they are now
    bool links = false;   // some file is a symbolic link: listed afresh every time
    std::vector<Genotype> files;
    std::vector<std::string> ownArrivals;  // names banking renamed into place itself
  };

  // The directory as it stands, or null when it cannot be kept (then it is to be read afresh).
  Directory* Recall(const std::string& bank, const std::string& directory, const std::string& prefix);
  // Reads the genome of the file for a directory's length into file.words; it is kept (the file
  // watched from now on) unless the file is a link or cannot be watched. False when unreadable.
  bool ReadGenome(const std::string& directory, Genotype& file, int32_t length);

 private:
  void TakeEvents();
  void Forget(const std::string& directory, bool watchGone);
  void ForgetAll();

  const common::Clock* clock_;
  int watcher_;
  std::string bank_;  // the bank whose directories are kept
  std::map<std::string, Directory> directories_;
  std::unordered_map<int, std::string> watched_;  // watch descriptor to directory
  // Watch descriptor of a file to the directories and names whose genome is kept from it.
  std::unordered_map<int, std::vector<std::pair<std::string, std::string>>> watchedFiles_;
};

// Names the live cell in slot after the banked genotype with its genome, or stores the genome as a
// new genotype under the next code of its length; nothing while banker is off or geneBankName is
// empty. A genotype file that cannot be written ends the program with an input/output error. With
// a memory, what it keeps is used in place of reading the directory and its files again.
void BankCell(engine::World& world, uint16_t slot, const common::Clock& clock, BankMemory* memory = nullptr);
// True when the file holds the cell's genome, compared by mnemonic text; then the cell takes the
// file's genotype name. A file shorter than its header and the genome never matches.
bool MatchGenotype(engine::World& world, uint16_t slot, const std::string& path);
// Stores the cell's genome as a new genotype file and names the cell after it.
void WriteGenotype(engine::World& world, uint16_t slot, const std::string& path, const common::Clock& clock);
// Reads count words of the file's genome into genomeBuffer from index 0. False, with genomeBuffer
// unchanged, when the file is missing or too short, or count is not 0..4096.
bool ReadGenotypeGenome(engine::World& world, const std::string& path, int32_t count);
// Reads count words of the file's genome into words, leaving the world alone. False when the file
// is missing or too short, or count is not 0..4096.
bool ReadGenomeWords(const std::string& path, int32_t count, uint16_t* words);
// The file's header; name is empty when the file is missing or shorter than a header.
GenotypeHeader ReadGenotypeHeader(const std::string& path);

// Makes division bank through BankCell. The clock stamps the headers and must outlive the world's
// use of the hook; null reads the real clock.
void InstallBankHook(engine::World& world, const common::Clock* clock);
// The same with a memory, which must outlive the world's use of the hook; its clock stamps.
void InstallBankHook(engine::World& world, BankMemory& memory);

}  // namespace poolsim::genomes
