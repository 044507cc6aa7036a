// Genome text files: any bytes load as a live cell made of the lines that are mnemonics, with
// nothing read past a line or written outside the pool, every word stored a canonical one, and
// the warnings about skipped lines kept to their bound however many lines are no mnemonic.
#include <algorithm>
#include <memory>
#include <sstream>

#include "engine/pool.h"
#include "fuzz_files.h"
#include "genomes/genome_file.h"
#include "genomes/mnemonics.h"

using namespace poolsim;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = (fuzz::ScratchDirectory() / "genome").string();
  static const auto world = std::make_unique<engine::World>();
  // Near the end of the pool, so that a genome of more than ten words wraps to address 0.
  constexpr int16_t address = 31990;

  fuzz::WriteInput(path, data, size);
  world->pool.fill(0);
  fuzz::NullStream console;
  std::ostringstream warnings;
  genomes::LoadGenome(*world, 1, address, path, 1, console, warnings);
  const std::string warned = warnings.str();
  if (std::count(warned.begin(), warned.end(), '\n') > genomes::warningLinesPerFile + 1) {
    fuzz::Fail("more warning lines than the bound");
  }

  const engine::Cell& cell = world->cells[1];
  if (cell.alive != 1 || cell.start != address || cell.ip != address) fuzz::Fail("the cell is not set up");
  if (cell.name.length > 7) fuzz::Fail("a name longer than its field");
  const int32_t written = std::min<int32_t>(cell.length, engine::poolSize);
  for (int32_t i = 0; i < written; ++i) {
    const auto word = static_cast<uint16_t>(engine::PoolRead(*world, address + i));
    if (genomes::CanonicalWord(word) != word) fuzz::Fail("a loaded word that no mnemonic gives");
  }
  return 0;
}
