// Banking with a memory of the bank against banking that reads the bank afresh, on two banks that
// are changed by hand in the same way between the calls; and a bank written within one cycle by
// banking that keeps no memory.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "common/clock.h"
#include "genomes/gene_bank.h"
#include "genomes/mnemonics.h"
#include "files.h"
#include "scratch_directory.h"

namespace poolsim::genomes {
namespace {

namespace fs = std::filesystem;

// Path below the bank and bytes of every file, and the directories, in name order.
std::vector<std::string> TreeOf(const fs::path& bank) {
  // A bank that does not exist gives an empty list, the same as an empty one.
  std::vector<std::string> tree;
  if (!fs::exists(bank)) return tree;
  for (const auto& entry : fs::recursive_directory_iterator(bank)) {
    std::string line = fs::relative(entry.path(), bank).string();
    // is_regular_file follows links, so the second test is needed to keep a linked file's bytes
    // from being listed again for the link.
    if (entry.is_regular_file() && !entry.is_symlink()) line += " " + poolsim::testing::ReadFile(entry.path());
    tree.push_back(line);
  }
  // Directory iteration has no fixed order; unsorted lists of two equal trees could differ.
  std::sort(tree.begin(), tree.end());
  return tree;
}

std::string GenotypeFileBytes(const std::vector<uint16_t>& genome) {
  // The words follow 128 zero bytes, low byte first: 0x2811 is stored as 11 28. A genome of six
  // words makes a file of 140 bytes.
  std::string bytes(128, '\0');
  for (const uint16_t word : genome) {
    bytes.push_back(static_cast<char>(word & 0xFF));
    bytes.push_back(static_cast<char>(word >> 8));
  }
  return bytes;
}

// The ways a bank is changed by hand, each applied to both banks alike.
enum class Change { add, remove, rename, rewrite, truncate, directoryEntry, symbolicLink, removeLengthDirectory };

TEST(BankMemory, GivesWhatReadingAfreshGivesWhileTheBankIsChangedByHand) {
  poolsim::testing::ScratchDirectory scratch;
  const fs::path remembering = scratch.path / "remembering" / "BANK";
  const fs::path reading = scratch.path / "reading" / "BANK";
  fs::create_directories(remembering.parent_path());
  fs::create_directories(reading.parent_path());
  common::Clock clock;
  clock.fixed = common::ParseClockText("1993-07-04 14:05:09");
  BankMemory memory(&clock);

  // Four cells of two lengths; two of them differ only in bits their mnemonics do not show.
  auto remembered = std::make_unique<engine::World>();
  const std::vector<std::vector<uint16_t>> genomes = {
      {WordOfText("INC_AX"), WordOfText("MOV_AX_BX"), WordOfText("SPAWN"), WordOfText("NOP"), WordOfText("JMP_CX"),
       WordOfText("TEMP_AX_AX")},
      {WordOfText("INC_AX"), static_cast<uint16_t>(WordOfText("MOV_AX_BX") | 0xCC), WordOfText("SPAWN"),
       WordOfText("NOP"), WordOfText("JMP_CX"), WordOfText("TEMP_AX_AX")},
      {WordOfText("DEC_BX"), WordOfText("GET_CX"), WordOfText("ADD_AX_BX"), WordOfText("NOP"), WordOfText("RET"),
       WordOfText("IFE_AX_BX"), WordOfText("TEMP_BX_BX")},
      {WordOfText("DEC_BX"), WordOfText("GET_CX"), WordOfText("SUB_AX_BX"), WordOfText("NOP"), WordOfText("RET"),
       WordOfText("IFE_AX_BX"), WordOfText("TEMP_BX_BX")},
  };
  for (size_t i = 0; i < genomes.size(); ++i) {
    engine::Cell& cell = remembered->cells[i + 1];
    cell.alive = 1;
    cell.start = static_cast<uint16_t>(100 * (i + 1));
    cell.length = static_cast<uint16_t>(genomes[i].size());
    for (size_t w = 0; w < genomes[i].size(); ++w)
      remembered->pool[cell.start + w] = static_cast<int16_t>(genomes[i][w]);
  }
  remembered->settings.banker = true;
  auto afresh = std::make_unique<engine::World>(*remembered);
  remembered->settings.geneBankName = remembering.string();
  afresh->settings.geneBankName = reading.string();

  std::mt19937 generator(2024);
  const auto draw = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(generator); };
  const auto randomName = [&](int length) {
    const char* extensions[] = {"AAA", "AAB", "AAC", "ABA", "aab", "BAK", "001", "ZZZ", "AAD", "A"};
    return "G000" + std::to_string(length) + "." + extensions[draw(0, 9)];
  };
  // The files of a length directory, or of any, both banks having the same ones.
  const auto someFile = [&](int length) -> std::string {
    const fs::path directory = reading / ("G000" + std::to_string(length));
    if (!fs::exists(directory)) return "";
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(directory)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names.empty() ? "" : names[draw(0, static_cast<int>(names.size()) - 1)];
  };

  for (int step = 0; step < 400; ++step) {
    SCOPED_TRACE(step);
    const int length = draw(6, 7);
    const std::string directory = "G000" + std::to_string(length);
    if (draw(0, 2) == 0) {
      const auto change = static_cast<Change>(draw(0, 7));
      for (const fs::path& bank : {remembering, reading}) fs::create_directories(bank / directory);
      const std::string name = randomName(length);
      const std::string existing = someFile(length);
      // A link may lead into the other length's directory, where changes are not this one's.
      const int otherLength = 13 - length;
      const std::string otherFile = someFile(otherLength);
      const std::string linkTarget =
          draw(0, 1) == 0 || otherFile.empty() ? existing : "../G000" + std::to_string(otherLength) + "/" + otherFile;
      std::vector<uint16_t> genome = genomes[draw(0, 3)];
      if (draw(0, 3) == 0)
        genome[draw(0, static_cast<int>(genome.size()) - 1)] ^= static_cast<uint16_t>(draw(1, 0xFFFF));
      const std::string bytes = GenotypeFileBytes(genome);
      const auto truncatedSize = static_cast<uintmax_t>(draw(100, 140));
      for (const fs::path& bank : {remembering, reading}) {
        const fs::path folder = bank / directory;
        std::error_code ignored;
        switch (change) {
          case Change::add: poolsim::testing::WriteFile(folder / name, bytes); break;
          case Change::remove:
            if (!existing.empty()) fs::remove_all(folder / existing, ignored);
            break;
          case Change::rename:
            if (!existing.empty()) fs::rename(folder / existing, folder / name, ignored);
            break;
          case Change::rewrite:  // the same file, written over in place
            if (!existing.empty() && fs::is_regular_file(folder / existing)) {
              poolsim::testing::WriteFile(folder / existing, bytes);
            }
            break;
          case Change::truncate:
            if (!existing.empty() && fs::is_regular_file(folder / existing)) {
              fs::resize_file(folder / existing, truncatedSize, ignored);
            }
            break;
          case Change::directoryEntry:  // named like a genotype, but no file (and never the next code)
            fs::create_directory(folder / (directory + ".DIR"), ignored);
            break;
          case Change::symbolicLink:
            if (!linkTarget.empty()) fs::create_symlink(linkTarget, folder / name, ignored);
            break;
          case Change::removeLengthDirectory: fs::remove_all(folder, ignored); break;
        }
      }
    }
    // Changes by hand count from the next cycle on: each step is a cycle of its own.
    remembered->counters.cycleCount = afresh->counters.cycleCount = step;
    const auto slot = static_cast<uint16_t>(draw(1, 4));
    BankCell(*remembered, slot, clock, &memory);
    BankCell(*afresh, slot, clock);

    for (int s = 1; s <= 4; ++s) {
      std::array<uint8_t, engine::cellRecordBytes> a{}, b{};
      engine::EncodeCell(remembered->cells[s], a.data());
      engine::EncodeCell(afresh->cells[s], b.data());
      ASSERT_EQ(a, b) << "slot " << s;
    }
    ASSERT_EQ(TreeOf(remembering), TreeOf(reading));
  }
}

// The memory compares genomes by its own tables of canonical words: they must read every word as
// CanonicalWord does.
TEST(BankMemory, CanonicalWordsByTableAreCanonicalWord) {
  const BankMemory memory;
  for (uint32_t word = 0; word <= 0xFFFF; ++word) {
    ASSERT_EQ(memory.Canonical(static_cast<uint16_t>(word)), CanonicalWord(static_cast<uint16_t>(word))) << word;
  }
}

// Within a cycle the memory may answer from what it last looked at, but never writes a genotype
// without looking first: another caller (the cell viewer banks without the memory) may have
// stored the genome, or taken the next code, since.
TEST(BankMemory, SeesWithinTheCycleWhatAnotherCallerBanked) {
  poolsim::testing::ScratchDirectory scratch;
  common::Clock clock;
  clock.fixed = common::ParseClockText("1993-07-04 14:05:09");
  BankMemory memory(&clock);
  auto world = std::make_unique<engine::World>();
  world->settings.banker = true;
  world->settings.geneBankName = (scratch.path / "BANK").string();
  world->counters.cycleCount = 77;
  const std::vector<std::vector<uint16_t>> genomes = {
      {WordOfText("INC_AX"), WordOfText("NOP"), WordOfText("SPAWN"), WordOfText("NOP"), WordOfText("JMP_CX")},
      {WordOfText("DEC_AX"), WordOfText("NOP"), WordOfText("SPAWN"), WordOfText("NOP"), WordOfText("JMP_CX")},
      {WordOfText("INC_BX"), WordOfText("NOP"), WordOfText("SPAWN"), WordOfText("NOP"), WordOfText("JMP_CX")},
  };
  for (size_t i = 0; i < genomes.size(); ++i) {
    engine::Cell& cell = world->cells[i + 1];
    cell.alive = 1;
    cell.start = static_cast<uint16_t>(100 * (i + 1));
    cell.length = static_cast<uint16_t>(genomes[i].size());
    for (size_t w = 0; w < genomes[i].size(); ++w) world->pool[cell.start + w] = static_cast<int16_t>(genomes[i][w]);
  }
  const auto nameOf = [&](int slot) {
    const engine::CellName& name = world->cells[slot].name;
    return std::string(name.chars.data(), name.length);
  };

  BankCell(*world, 1, clock, &memory);
  BankCell(*world, 1, clock, &memory);  // answered from memory
  EXPECT_EQ(nameOf(1), "0005AAA");
  const fs::path directory = scratch.path / "BANK" / "G0005";
  BankCell(*world, 2, clock);  // G0005.AAB, unknown to the memory
  const std::string stored = poolsim::testing::ReadFile(directory / "G0005.AAB");
  BankCell(*world, 2, clock, &memory);
  EXPECT_EQ(nameOf(2), "0005AAB");
  BankCell(*world, 3, clock, &memory);
  EXPECT_EQ(nameOf(3), "0005AAC");
  std::vector<std::string> files;
  for (const auto& entry : fs::directory_iterator(directory)) files.push_back(entry.path().filename());
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, (std::vector<std::string>{"G0005.AAA", "G0005.AAB", "G0005.AAC"}));
  EXPECT_EQ(poolsim::testing::ReadFile(directory / "G0005.AAB"), stored);
}

}  // namespace
}  // namespace poolsim::genomes
