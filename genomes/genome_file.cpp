// Genome text files: each line's first word, if it is a mnemonic, is the next instruction word.
#include "genomes/genome_file.h"

#include <cerrno>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "common/io_error.h"
#include "common/message_text.h"
#include "common/text.h"
#include "engine/indexes.h"
#include "engine/pool.h"
#include "genomes/genotype_name.h"
#include "genomes/mnemonics.h"

namespace poolsim::genomes {
namespace {

constexpr size_t lineCharactersThatCount = 255;

// Trims one line (its line end removed, cut to the characters that count) to its first word.
std::string PrepareLine(const std::string& line) {
  std::string text = common::TrimText(line);
  const size_t blank = text.find(' ');
  if (blank != std::string::npos) text.resize(blank);
  return text;
}

bool IsRemark(const std::string& prepared) { return prepared.empty() || prepared.front() == ';'; }

// The error of a failed read; a stream that failed without saying why is reported as EIO.
int ErrorNumber() { return errno != 0 ? errno : EIO; }

struct FileCloser {
  std::FILE* file;
  ~FileCloser() { std::fclose(file); }
};

// The record of a cell about to be loaded: live at address, a new strain named after no genotype
// yet, with every other field cleared and the stack words left as they were.
engine::AreaFields BeginLoadedCell(engine::World& world, uint16_t slot, int16_t address, uint8_t colour) {
  engine::Cell& cell = engine::CellAt(world, slot);
  const engine::AreaFields before = engine::AreaFieldsOf(cell);
  const std::array<int16_t, engine::stackWords> stack = cell.stack;
  cell = engine::Cell{};
  cell.stack = stack;
  cell.start = static_cast<uint16_t>(address);
  cell.ip = static_cast<uint16_t>(address);
  cell.alive = 1;
  cell.flags = engine::flagNewStrain | engine::flagNamed;
  cell.color = colour;
  return before;
}

// The length and the name of a loaded genome, its ancestor name cut to what a record holds.
void EndLoadedCell(engine::World& world, uint16_t slot, int32_t count, const engine::AreaFields& before) {
  engine::Cell& cell = engine::CellAt(world, slot);
  cell.length = static_cast<uint16_t>(count);
  const std::string name = common::LeftPart(AncestorName(count), 7);
  cell.name.length = static_cast<uint8_t>(name.size());
  cell.name.chars.fill(0);
  for (size_t i = 0; i < name.size(); ++i) cell.name.chars[i] = name[i];
  engine::SlotChanged(world, slot, before);
}

}  // namespace

void PlaceGenome(engine::World& world, uint16_t slot, int16_t address, const std::vector<uint16_t>& words,
                 uint8_t colour) {
  const engine::AreaFields before = BeginLoadedCell(world, slot, address, colour);
  int32_t position = address;
  for (const uint16_t word : words) {
    engine::PoolWrite(world, position, word, 0);
    position = engine::Wrapping32(position, 1);
  }
  EndLoadedCell(world, slot, static_cast<int32_t>(words.size()), before);
}

void LoadGenome(engine::World& world, uint16_t slot, int16_t address, const std::string& fileName, uint8_t colour,
                std::ostream& console) {
  LoadGenome(world, slot, address, fileName, colour, console, std::cerr);
}

void LoadGenome(engine::World& world, uint16_t slot, int16_t address, const std::string& fileName, uint8_t colour,
                std::ostream& console, std::ostream& warnings) {
  const engine::AreaFields before = BeginLoadedCell(world, slot, address, colour);

  errno = 0;
  std::FILE* file = std::fopen(fileName.c_str(), "rb");
  if (file == nullptr) common::RaiseIoError(fileName, ErrorNumber());
  FileCloser closer{file};

  int32_t position = address;
  int32_t count = 0;
  int64_t lineNumber = 0;
  int64_t skippedLines = 0;
  // Only the characters that count are kept; the full length tells whether a final CR was the
  // line end of a CR LF file or lies beyond the part that counts.
  std::string line;
  size_t lineLength = 0;
  auto finishLine = [&] {
    if (lineLength <= lineCharactersThatCount && lineLength > 0 && line.back() == '\r') line.pop_back();
    const std::string prepared = PrepareLine(line);
    console << prepared << '\n';
    ++lineNumber;
    const uint16_t word = WordOfText(prepared);
    if ((word >> 8) != 0xFF) {
      engine::PoolWrite(world, position, word, 0);
      position = engine::Wrapping32(position, 1);
      count = engine::Wrapping32(count, 1);
    } else if (!IsRemark(prepared) && ++skippedLines <= warningLinesPerFile) {
      warnings << "warning: " << fileName << ", line " << lineNumber << ": " << common::QuotedForMessage(prepared)
               << " is no mnemonic; the line is skipped\n";
    }
    line.clear();
    lineLength = 0;
  };

  char buffer[4096];
  for (;;) {
    errno = 0;
    const size_t got = std::fread(buffer, 1, sizeof buffer, file);
    for (size_t i = 0; i < got; ++i) {
      if (buffer[i] == '\n') {
        finishLine();
        continue;
      }
      if (lineLength < lineCharactersThatCount) line.push_back(buffer[i]);
      ++lineLength;
    }
    if (got < sizeof buffer) {
      if (std::ferror(file)) common::RaiseIoError(fileName, ErrorNumber());
      break;
    }
  }
  if (lineLength > 0) finishLine();
  if (skippedLines > warningLinesPerFile) {
    warnings << "warning: " << fileName << ": " << skippedLines - warningLinesPerFile
             << " more lines that are no mnemonic are skipped\n";
  }
  EndLoadedCell(world, slot, count, before);
}

}  // namespace poolsim::genomes
