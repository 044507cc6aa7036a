// The mutational landscape of a genome: what one changed, missing or added word does to it. Each
// mutant is a genome of its own, tested by TestGenome exactly as poollab test tests one, so its
// verdict is what the pool would make of it. A lab run leaves nothing to chance, so every mutant's
// result is fixed, and the threads only share out the work: each writes its mutant's own entry of
// a list laid out before they start, which keeps the order whatever the number of threads.
//
// A substitution by a word that reads as the same mnemonic is the original itself and is left out,
// so each position has one substitution fewer than there are instructions. Insertions are listed
// at every position 0..length even where two give the same genome (inserting a word just before
// the same word and just after it), so that every position counts the same mutants.
#include "tools/poollab/landscape.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <set>
#include <thread>

#include "common/text.h"
#include "common/text_formats.h"
#include "genomes/mnemonics.h"
#include "tools/poollab/breeding.h"
#include "tools/poollab/lab_world.h"

namespace poolsim::poollab {
namespace {

struct EffectCounts {
  int64_t mutants = 0;
  std::array<int64_t, 4> byEffect{};  // indexed by MutantEffect

  void Add(MutantEffect effect) {
    ++mutants;
    ++byEffect[static_cast<size_t>(effect)];
  }
  double Fraction(MutantEffect effect) const {
    return mutants != 0 ? static_cast<double>(byEffect[static_cast<size_t>(effect)]) / mutants : 0.0;
  }
};

constexpr std::array<MutantEffect, 4> effects{MutantEffect::lethal, MutantEffect::deleterious, MutantEffect::neutral,
                                              MutantEffect::beneficial};
constexpr std::array<MutationKind, 3> kinds{MutationKind::substitution, MutationKind::deletion,
                                            MutationKind::insertion};

// The rate of the set-up that gave the verdict: a parasite copies itself only beside the host.
double VerdictRate(const BreedingVerdict& verdict) {
  if (verdict.verdict == "parasite" && verdict.withHost) return verdict.withHost->CopiesPerThousandInstructions();
  return verdict.alone.CopiesPerThousandInstructions();
}

MutantEffect EffectOf(const Mutant& mutant, double tolerance) {
  if (mutant.verdict == "sterile") return MutantEffect::lethal;
  // Anything that breeds true does better than an original that does not.
  if (!mutant.ratio) return MutantEffect::beneficial;
  if (*mutant.ratio < 1.0 - tolerance) return MutantEffect::deleterious;
  if (*mutant.ratio > 1.0 + tolerance) return MutantEffect::beneficial;
  return MutantEffect::neutral;
}

std::vector<uint16_t> MutantWords(const std::vector<uint16_t>& words, const Mutant& mutant) {
  std::vector<uint16_t> mutated = words;
  const auto at = mutated.begin() + mutant.position;
  switch (mutant.kind) {
    case MutationKind::substitution: *at = mutant.word; break;
    case MutationKind::deletion: mutated.erase(at); break;
    case MutationKind::insertion: mutated.insert(at, mutant.word); break;
  }
  return mutated;
}

Mutant MakeMutant(int32_t position, MutationKind kind, uint16_t word) {
  Mutant mutant;
  mutant.position = position;
  mutant.kind = kind;
  mutant.word = word;
  return mutant;
}

std::vector<Mutant> ListMutants(const std::vector<uint16_t>& words, const std::vector<uint16_t>& instructions,
                                int32_t first, int32_t last) {
  std::vector<Mutant> mutants;
  const int32_t length = std::min(static_cast<int32_t>(words.size()), last + 1);
  for (int32_t position = first; position < length; ++position) {
    for (const uint16_t word : instructions) {
      if (word == genomes::CanonicalWord(words[position])) continue;
      mutants.push_back(MakeMutant(position, MutationKind::substitution, word));
    }
  }
  for (int32_t position = first; position < length; ++position) {
    mutants.push_back(MakeMutant(position, MutationKind::deletion, words[position]));
  }
  for (int32_t position = first; position <= last; ++position) {
    for (const uint16_t word : instructions) {
      mutants.push_back(MakeMutant(position, MutationKind::insertion, word));
    }
  }
  return mutants;
}

std::string Number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.6g", value);
  return text;
}

std::string Percent(double fraction) {
  char text[16];
  std::snprintf(text, sizeof text, "%5.1f%%", 100.0 * fraction);
  return text;
}

EffectCounts CountAll(const Landscape& landscape) {
  EffectCounts counts;
  for (const Mutant& mutant : landscape.mutants) counts.Add(mutant.effect);
  return counts;
}

std::array<EffectCounts, 3> CountByKind(const Landscape& landscape) {
  std::array<EffectCounts, 3> counts;
  for (const Mutant& mutant : landscape.mutants) counts[static_cast<size_t>(mutant.kind)].Add(mutant.effect);
  return counts;
}

// Positions 0..length; the last holds only the insertions after the last word.
std::vector<EffectCounts> CountByPosition(const Landscape& landscape) {
  std::vector<EffectCounts> counts(static_cast<size_t>(landscape.length) + 1);
  for (const Mutant& mutant : landscape.mutants) counts[static_cast<size_t>(mutant.position)].Add(mutant.effect);
  return counts;
}

void WriteCountsText(const std::string& label, const EffectCounts& counts, std::ostream& out) {
  out << common::PadRight(label, 21) << common::PadLeft(std::to_string(counts.mutants), 7);
  for (const MutantEffect effect : effects) out << " " << common::PadLeft(Percent(counts.Fraction(effect)), 11);
  out << "\n";
}

void WriteCountsJson(const EffectCounts& counts, std::ostream& out) {
  out << "{\"mutants\":" << counts.mutants;
  for (const MutantEffect effect : effects) {
    out << ",\"" << MutantEffectName(effect) << "\":" << counts.byEffect[static_cast<size_t>(effect)];
  }
  for (const MutantEffect effect : effects) {
    out << ",\"" << MutantEffectName(effect) << "Fraction\":" << Number(counts.Fraction(effect));
  }
  out << "}";
}

std::string GenomeTitle(const Genome& genome) {
  return genome.argument + " (" + genome.name + ", " + std::to_string(genome.words.size()) + " words)";
}

}  // namespace

const char* MutationKindName(MutationKind kind) {
  switch (kind) {
    case MutationKind::substitution: return "substitution";
    case MutationKind::deletion: return "deletion";
    case MutationKind::insertion: return "insertion";
  }
  return "";
}

const char* MutantEffectName(MutantEffect effect) {
  switch (effect) {
    case MutantEffect::lethal: return "lethal";
    case MutantEffect::deleterious: return "deleterious";
    case MutantEffect::neutral: return "neutral";
    case MutantEffect::beneficial: return "beneficial";
  }
  return "";
}

std::vector<uint16_t> InstructionWords() {
  std::set<uint16_t> words;
  for (uint32_t word = 0; word <= 0xFFFF; ++word) words.insert(genomes::CanonicalWord(static_cast<uint16_t>(word)));
  return {words.begin(), words.end()};
}

std::optional<LabFailure> CheckLandscapeFits(const Genome& genome, const Genome* host) {
  Genome longest = genome;
  longest.words.push_back(0);
  if (CheckFitsPool(longest, host)) {
    return LabFailure{genome.argument + ": a mutant one word longer (" + std::to_string(longest.words.size()) +
                      " words) does not fit into the pool" + (host != nullptr ? " beside the host" : "")};
  }
  return {};
}

Landscape MapLandscape(const Genome& genome, const LandscapeOptions& options,
                       const std::function<void(int64_t done, int64_t total)>& progress) {
  Landscape landscape;
  const std::vector<uint16_t> instructions = InstructionWords();
  landscape.length = static_cast<int32_t>(genome.words.size());
  landscape.instructionCount = static_cast<int32_t>(instructions.size());
  landscape.cycles = options.cycles;
  landscape.tolerance = options.tolerance;

  // The original is tested fresh like every mutant, whatever form it was read from.
  Genome original = genome;
  original.kind = SourceKind::genomeText;
  const BreedingVerdict verdict = TestGenome(original, options.host, options.cycles);
  landscape.verdict = verdict.verdict;
  landscape.setup = verdict.setup;
  landscape.rate = VerdictRate(verdict);

  landscape.firstPosition = std::clamp(options.firstPosition, 0, landscape.length);
  landscape.lastPosition =
      std::clamp(options.lastPosition.value_or(landscape.length), landscape.firstPosition, landscape.length);
  landscape.mutants = ListMutants(genome.words, instructions, landscape.firstPosition, landscape.lastPosition);
  const auto total = static_cast<int64_t>(landscape.mutants.size());
  std::atomic<size_t> next{0};
  std::mutex progressMutex;
  int64_t done = 0;
  const auto work = [&] {
    for (size_t i = next++; i < landscape.mutants.size(); i = next++) {
      Mutant& mutant = landscape.mutants[i];
      Genome mutated = original;
      mutated.words = MutantWords(genome.words, mutant);
      // No cell can be made of no words: the deletion of a one-word genome's word has nothing to run.
      if (!mutated.words.empty()) {
        const BreedingVerdict result = TestGenome(mutated, options.host, options.cycles);
        mutant.verdict = result.verdict;
        mutant.rate = VerdictRate(result);
      } else {
        mutant.verdict = "sterile";
      }
      if (landscape.rate > 0) mutant.ratio = mutant.rate / landscape.rate;
      mutant.effect = EffectOf(mutant, options.tolerance);
      if (progress) {
        const std::lock_guard lock(progressMutex);
        progress(++done, total);
      }
    }
  };
  const auto threads = static_cast<size_t>(std::clamp<int64_t>(options.jobs, 1, std::max<int64_t>(total, 1)));
  std::vector<std::jthread> workers;
  for (size_t t = 1; t < threads; ++t) workers.emplace_back(work);
  work();
  // Joined before the list is handed on, so that no thread still writes to it.
  workers.clear();
  return landscape;
}

void WriteLandscapeText(const Genome& genome, const Genome* host, const Landscape& landscape, std::ostream& out) {
  const int64_t k = landscape.instructionCount;
  out << "genome     " << GenomeTitle(genome) << "\n";
  if (host != nullptr) out << "host       " << GenomeTitle(*host) << "\n";
  out << "original   " << landscape.verdict << " (" << landscape.setup << "), " << Number(landscape.rate)
      << " exact copies per 1000 instructions\n";
  const std::array<EffectCounts, 3> byKind = CountByKind(landscape);
  const auto kindCount = [&](MutationKind kind) { return byKind[static_cast<size_t>(kind)].mutants; };
  out << "mutants    " << landscape.mutants.size() << ": " << kindCount(MutationKind::substitution)
      << " substitutions (by the " << k - 1 << " other instructions), " << kindCount(MutationKind::deletion)
      << " deletions, " << kindCount(MutationKind::insertion) << " insertions (of the " << k
      << " instructions), at positions " << landscape.firstPosition << " to " << landscape.lastPosition
      << ", each tested for " << landscape.cycles << " cycles\n";
  if (landscape.rate > 0) {
    out << "effects    lethal: sterile; deleterious: rate below " << Number(1.0 - landscape.tolerance)
        << " of the original's; beneficial: above " << Number(1.0 + landscape.tolerance) << "; neutral: between\n";
  } else {
    out << "effects    lethal: sterile; beneficial: breeds true, as the sterile original does not\n";
  }
  out << "\n" << common::PadRight("", 21) << "mutants      lethal deleterious     neutral  beneficial\n";
  WriteCountsText("all", CountAll(landscape), out);
  for (const MutationKind kind : kinds) {
    WriteCountsText(std::string(MutationKindName(kind)) + "s", byKind[static_cast<size_t>(kind)], out);
  }
  out << "\nposition word            mutants      lethal deleterious     neutral  beneficial\n";
  const std::vector<EffectCounts> byPosition = CountByPosition(landscape);
  for (auto position = static_cast<size_t>(landscape.firstPosition);
       position <= static_cast<size_t>(landscape.lastPosition); ++position) {
    const std::string word = position < genome.words.size() ? genomes::MnemonicOfWord(genome.words[position]) : "(end)";
    WriteCountsText(common::PadLeft(std::to_string(position), 8) + " " + word, byPosition[position], out);
  }
}

void WriteLandscapeCsv(const Landscape& landscape, std::ostream& out) {
  out << "position,kind,word,verdict,rate,ratio,effect\n";
  for (const Mutant& m : landscape.mutants) {
    out << m.position << "," << MutationKindName(m.kind) << "," << common::CsvField(genomes::MnemonicOfWord(m.word))
        << "," << m.verdict << "," << Number(m.rate) << "," << (m.ratio ? Number(*m.ratio) : "") << ","
        << MutantEffectName(m.effect) << "\n";
  }
}

void WriteLandscapeJson(const Genome& genome, const Genome* host, const Landscape& landscape, std::ostream& out) {
  out << "{\"genome\":" << common::JsonString(genome.argument) << ",\"name\":" << common::JsonString(genome.name)
      << ",\"length\":" << landscape.length << ",\"firstPosition\":" << landscape.firstPosition
      << ",\"lastPosition\":" << landscape.lastPosition
      << ",\"host\":" << (host != nullptr ? common::JsonString(host->argument) : "null")
      << ",\"cycles\":" << landscape.cycles << ",\"tolerance\":" << Number(landscape.tolerance)
      << ",\"instructions\":" << landscape.instructionCount << ",\"verdict\":" << common::JsonString(landscape.verdict)
      << ",\"setup\":" << common::JsonString(landscape.setup) << ",\"rate\":" << Number(landscape.rate)
      << ",\"summary\":";
  WriteCountsJson(CountAll(landscape), out);
  out << ",\"byKind\":{";
  const std::array<EffectCounts, 3> byKind = CountByKind(landscape);
  for (const MutationKind kind : kinds) {
    out << (kind == kinds.front() ? "" : ",") << "\"" << MutationKindName(kind) << "\":";
    WriteCountsJson(byKind[static_cast<size_t>(kind)], out);
  }
  out << "},\"positions\":[";
  const std::vector<EffectCounts> byPosition = CountByPosition(landscape);
  for (auto position = static_cast<size_t>(landscape.firstPosition);
       position <= static_cast<size_t>(landscape.lastPosition); ++position) {
    out << (position == static_cast<size_t>(landscape.firstPosition) ? "" : ",") << "{\"position\":" << position
        << ",\"word\":"
        << (position < genome.words.size() ? common::JsonString(genomes::MnemonicOfWord(genome.words[position]))
                                           : "null")
        << ",\"counts\":";
    WriteCountsJson(byPosition[position], out);
    out << "}";
  }
  out << "],\"mutants\":[";
  bool first = true;
  for (const Mutant& m : landscape.mutants) {
    out << (first ? "" : ",") << "{\"position\":" << m.position << ",\"kind\":\"" << MutationKindName(m.kind)
        << "\",\"word\":" << common::JsonString(genomes::MnemonicOfWord(m.word)) << ",\"verdict\":\"" << m.verdict
        << "\",\"rate\":" << Number(m.rate) << ",\"ratio\":" << (m.ratio ? Number(*m.ratio) : "null")
        << ",\"effect\":\"" << MutantEffectName(m.effect) << "\"}";
    first = false;
  }
  out << "]}\n";
}

}  // namespace poolsim::poollab
