// poollab landscape: every single-word mutant of a genome tested as poollab test tests it, and how
// its replication rate stands against the original's.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "tools/poollab/genome_source.h"

namespace poolsim::poollab {

enum class MutationKind { substitution, deletion, insertion };
enum class MutantEffect { lethal, deleterious, neutral, beneficial };

const char* MutationKindName(MutationKind kind);
const char* MutantEffectName(MutantEffect effect);

// Every distinct instruction, one word per mnemonic that poollab show writes, in ascending order
// of the word: the canonical words (unused fields zero, DX as field value 0).
std::vector<uint16_t> InstructionWords();

struct Mutant {
  int32_t position = 0;  // the word substituted or deleted; an insertion goes before this word
  MutationKind kind = MutationKind::substitution;
  uint16_t word = 0;  // the word put in; for a deletion the word taken out
  std::string verdict;
  double rate = 0;              // exact copies per 1000 instructions, in the set-up of its verdict
  std::optional<double> ratio;  // rate / the original's rate; none when the original's is 0
  MutantEffect effect = MutantEffect::neutral;
};

struct LandscapeOptions {
  const Genome* host = nullptr;
  int32_t cycles = 5000;  // of each test run
  int32_t jobs = 1;       // threads testing mutants
  // A rate within this fraction of the original's either way is neutral.
  double tolerance = 0.05;
  // Only the mutants at these positions: substitutions and deletions of the words firstPosition
  // to lastPosition, insertions before them (before lastPosition = the length: after the last word).
  int32_t firstPosition = 0;
  std::optional<int32_t> lastPosition;  // none: to the end
};

struct Landscape {
  std::string verdict;  // the original's
  std::string setup;
  double rate = 0;  // the original's, as a mutant's
  int32_t length = 0;
  int32_t instructionCount = 0;  // the instructions tried at each position
  int32_t cycles = 0;
  double tolerance = 0;
  int32_t firstPosition = 0;  // the positions mapped, within 0..length
  int32_t lastPosition = 0;
  // Substitutions position by position, each over the instructions in ascending order; then the
  // deletions; then the insertions, position by position. The same order whatever the jobs.
  std::vector<Mutant> mutants;
};

// Mutants that cannot hold in the pool beside the host are refused before any is tested; the
// longest is one word longer than the genome.
std::optional<LabFailure> CheckLandscapeFits(const Genome& genome, const Genome* host);

// progress(done, total) is called once per mutant tested, from whichever thread tested it, one
// call at a time.
Landscape MapLandscape(const Genome& genome, const LandscapeOptions& options,
                       const std::function<void(int64_t done, int64_t total)>& progress = {});

void WriteLandscapeText(const Genome& genome, const Genome* host, const Landscape& landscape, std::ostream& out);
void WriteLandscapeCsv(const Landscape& landscape, std::ostream& out);
void WriteLandscapeJson(const Genome& genome, const Genome* host, const Landscape& landscape, std::ostream& out);

}  // namespace poolsim::poollab
