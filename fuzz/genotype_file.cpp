// Genotype files: the header and genome reads take any bytes, and a file too short for what is
// asked is refused (an empty name, false) with the caller's words left as they were. A cell whose
// genome is the file's must match it, in MatchGenotype and through the bank's directory search,
// and a cell that differs is stored beside it as the next genotype.
#include <algorithm>
#include <array>
#include <filesystem>
#include <memory>
#include <string_view>

#include "common/little_endian.h"
#include "common/text.h"
#include "fuzz_files.h"
#include "genomes/gene_bank.h"
#include "genomes/mnemonics.h"

using namespace poolsim;

namespace {

std::string NameOf(const engine::Cell& cell) { return std::string(cell.name.chars.data(), cell.name.length); }

common::Clock FixedClock() {
  common::ClockReading reading;
  reading.year = 1993;
  reading.month = 7;
  reading.day = 4;
  reading.hour = 14;
  return common::Clock{reading};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string bank = (fuzz::ScratchDirectory() / "BANK").string();
  static const auto world = std::make_unique<engine::World>();
  static const common::Clock clock = FixedClock();
  constexpr size_t headerBytes = genomes::genotypeHeaderBytes;

  // The genome the file holds, as far as it goes, and the length directory it belongs in.
  const auto length = static_cast<uint16_t>(
      size < headerBytes ? 0 : std::min<size_t>((size - headerBytes) / 2, engine::genomeBufferWords));
  const std::string digits = genomes::LengthDigits(length);
  const std::string directory = genomes::LengthDirectoryPath(bank, length);
  const std::string path = genomes::GenotypePath(bank, digits + "AAA");
  std::filesystem::create_directories(directory);
  fuzz::WriteInput(path, data, size);
  auto fileWord = [&](size_t i) { return common::Get16(data + headerBytes + 2 * i); };

  const genomes::GenotypeHeader header = genomes::ReadGenotypeHeader(path);
  if (size < headerBytes && !header.name.empty()) fuzz::Fail("a header read from a file shorter than one");
  if (header.name.size() > 7 || header.parent.size() > 7 || header.time.size() > 8 || header.date.size() > 8)
    fuzz::Fail("a header text longer than its field");

  // The count as the genotype viewer takes it, from the length part of the name.
  const int32_t count = common::TextToInt(common::LeftPart(header.name, 4));
  std::array<uint16_t, engine::genomeBufferWords> words;
  words.fill(0x5A5A);
  const auto wordsBefore = words;
  const bool read = genomes::ReadGenomeWords(path, count, words.data());
  const bool fits =
      count >= 0 && count <= engine::genomeBufferWords && headerBytes + 2 * static_cast<size_t>(count) <= size;
  if (read != fits) fuzz::Fail(read ? "a genome read past the end of the file" : "a genome that is there not read");
  if (!read && words != wordsBefore) fuzz::Fail("a refused read changed the words");
  for (int32_t i = 0; read && i < count; ++i)
    if (words[i] != fileWord(i)) fuzz::Fail("a genome word read wrong");

  // Placed across the end of the pool, so that the comparison wraps. A file cut inside its header
  // holds no genome, not even an empty one.
  const bool whole = size >= headerBytes;
  engine::Cell& cell = world->cells[1];
  cell = engine::Cell{};
  cell.alive = 1;
  cell.start = 31990;
  cell.length = length;
  for (uint16_t i = 0; i < length; ++i)
    world->pool[(cell.start + i) % engine::poolSize] = static_cast<int16_t>(fileWord(i));
  if (genomes::MatchGenotype(*world, 1, path) != whole)
    fuzz::Fail(whole ? "a cell does not match the file of its genome" : "a cell matches a file without a genome");
  if (whole && NameOf(cell) != digits + "AAA") fuzz::Fail("a match names the cell " + NameOf(cell));

  world->settings.banker = true;
  world->settings.geneBankName = bank;
  cell.name.length = 0;
  auto bankAndExpect = [&](const char* letters) {
    genomes::BankCell(*world, 1, clock);
    const std::string stored = genomes::GenotypePath(bank, digits + letters);
    std::error_code error;
    const bool written = std::string_view(letters) != "AAA";
    if (NameOf(cell) != digits + letters ||
        (written && std::filesystem::file_size(stored, error) != headerBytes + 2 * static_cast<size_t>(length)))
      fuzz::Fail("banking names the cell " + NameOf(cell) + " where " + stored + " was due");
  };
  // The file's own genome is found in the bank; with one different first instruction it is not,
  // and is stored beside it.
  bankAndExpect(whole ? "AAA" : "AAB");
  if (whole && length > 0) {
    const uint16_t first = genomes::CanonicalWord(fileWord(0));
    world->pool[cell.start] = static_cast<int16_t>(first == 0 ? genomes::WordOfText("SPAWN") : 0);
    bankAndExpect("AAB");
  }
  std::filesystem::remove_all(bank);
  return 0;
}
