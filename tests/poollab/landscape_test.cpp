// The landscape's list of mutants, the effects it gives them against the tests it calls, and its
// order whatever the number of threads.
#include "tools/poollab/landscape.h"

#include <gtest/gtest.h>

#include <map>
#include <tuple>
#include <vector>
#include <sstream>
#include <string>

#include "genomes/mnemonics.h"
#include "lab_inputs.h"
#include "run_poolsim.h"

namespace poolsim::poollab {
namespace {

using poollab_test::MustRead;
using poollab_test::SourcePath;

const Mutant* Find(const Landscape& landscape, int32_t position, MutationKind kind, const std::string& word) {
  for (const Mutant& mutant : landscape.mutants) {
    if (mutant.position == position && mutant.kind == kind && genomes::MnemonicOfWord(mutant.word) == word) {
      return &mutant;
    }
  }
  return nullptr;
}

TEST(LandscapeTest, ASterileGenomeHasEveryMutantListedOnceAndNoneBeneficial) {
  testing::ScratchDirectory scratch;
  testing::WriteFile(scratch / "three", "INC_CX\nGET_CX\nSPAWN\n");
  const Genome three = MustRead(scratch / "three");
  LandscapeOptions options;
  options.cycles = 50;
  options.jobs = 4;
  int64_t lastDone = 0;
  int64_t calls = 0;
  int64_t lastTotal = 0;
  const Landscape landscape = MapLandscape(three, options, [&](int64_t done, int64_t total) {
    EXPECT_EQ(done, lastDone + 1) << "one call per mutant, counted up";
    lastDone = done;
    lastTotal = total;
    ++calls;
  });

  const int32_t k = static_cast<int32_t>(InstructionWords().size());
  EXPECT_EQ(landscape.instructionCount, k);
  std::map<MutationKind, int32_t> kinds;
  std::map<std::tuple<int32_t, MutationKind, uint16_t>, int32_t> seen;
  for (const Mutant& mutant : landscape.mutants) {
    ++kinds[mutant.kind];
    EXPECT_EQ(++seen[std::make_tuple(mutant.position, mutant.kind, mutant.word)], 1) << "each mutant once";
    EXPECT_NE(mutant.effect, MutantEffect::beneficial) << mutant.position << " " << MutationKindName(mutant.kind);
    EXPECT_FALSE(mutant.ratio.has_value()) << "no ratio to a rate of 0";
  }
  // A substitution by the word's own mnemonic is the original itself and is left out.
  EXPECT_EQ(kinds[MutationKind::substitution], 3 * (k - 1));
  EXPECT_EQ(kinds[MutationKind::deletion], 3);
  EXPECT_EQ(kinds[MutationKind::insertion], 4 * k);
  EXPECT_EQ(Find(landscape, 2, MutationKind::substitution, "SPAWN"), nullptr);
  EXPECT_NE(Find(landscape, 3, MutationKind::insertion, "SPAWN"), nullptr) << "insertions after the last word too";
  EXPECT_EQ(calls, static_cast<int64_t>(landscape.mutants.size()));
  EXPECT_EQ(lastTotal, calls);
}

TEST(LandscapeTest, InstructionsAreEveryMnemonicOnce) {
  const std::vector<uint16_t> words = InstructionWords();
  std::map<std::string, int32_t> texts;
  for (const uint16_t word : words) ++texts[genomes::MnemonicOfWord(word)];
  EXPECT_EQ(texts.size(), words.size()) << "two instructions share a mnemonic";
  for (uint32_t word = 0; word <= 0xFFFF; ++word) {
    ASSERT_EQ(texts.count(genomes::MnemonicOfWord(static_cast<uint16_t>(word))), 1u) << word;
  }
}

// Cell.1 run just past its first division (cycle 126): enough to tell the mutants apart. Mapped
// around its SPAWN and its spare words, and at its copy loop's template, to keep the test short.
TEST(LandscapeTest, ShippedHostsMutantsAreTheSameWhateverTheThreadsAndKnownOnesGetTheirEffect) {
  const Genome cell1 = MustRead(SourcePath("data/Cell.1"));
  LandscapeOptions options;
  options.cycles = 130;
  options.firstPosition = 18;
  options.lastPosition = 20;
  options.jobs = 1;
  const Landscape one = MapLandscape(cell1, options);
  options.jobs = 4;
  const Landscape four = MapLandscape(cell1, options);
  std::ostringstream oneText;
  std::ostringstream fourText;
  WriteLandscapeJson(cell1, nullptr, one, oneText);
  WriteLandscapeJson(cell1, nullptr, four, fourText);
  EXPECT_EQ(oneText.str(), fourText.str());

  // Only the positions asked for: three words' substitutions and deletions, insertions before them.
  const auto k = static_cast<int32_t>(InstructionWords().size());
  std::map<MutationKind, int32_t> kinds;
  for (const Mutant& mutant : one.mutants) {
    ++kinds[mutant.kind];
    EXPECT_TRUE(mutant.position >= 18 && mutant.position <= 20) << mutant.position;
  }
  EXPECT_EQ(kinds[MutationKind::substitution], 3 * (k - 1));
  EXPECT_EQ(kinds[MutationKind::deletion], 3);
  EXPECT_EQ(kinds[MutationKind::insertion], 3 * k);

  options.firstPosition = 12;
  options.lastPosition = 12;
  const Landscape loop = MapLandscape(cell1, options);
  ASSERT_EQ(one.verdict, "replicator");
  ASSERT_GT(one.rate, 0);
  struct Case {
    const Landscape* landscape;
    int32_t position;
    MutationKind kind;
    std::string word;
    MutantEffect effect;
  };
  for (const Case& c : std::vector<Case>{
           // No daughter is ever set free.
           {&one, 18, MutationKind::deletion, "SPAWN", MutantEffect::lethal},
           // The copy loop's template gone: the jump back finds none.
           {&loop, 12, MutationKind::deletion, "TEMP_AX_AX", MutantEffect::lethal},
           // A spare word that is never run: the copies come as fast as the original's.
           {&one, 20, MutationKind::substitution, "NOP", MutantEffect::neutral},
       }) {
    const Mutant* mutant = Find(*c.landscape, c.position, c.kind, c.word);
    ASSERT_NE(mutant, nullptr) << c.position << " " << c.word;
    EXPECT_EQ(mutant->effect, c.effect) << c.position << " " << c.word << " " << mutant->verdict;
  }
  EXPECT_EQ(Find(one, 18, MutationKind::deletion, "SPAWN")->verdict, "sterile");
  EXPECT_DOUBLE_EQ(*Find(one, 20, MutationKind::substitution, "NOP")->ratio, 1.0);
}

TEST(LandscapeTest, ProgramRefusesBadInputWithNothingOnStandardOutput) {
  testing::ScratchDirectory scratch;
  const std::filesystem::path lab = testing::BuiltProgram("poollab");
  const testing::ProgramRun help = testing::RunIn(scratch.path, lab, "landscape --help");
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_NE(help.out.find("--jobs"), std::string::npos) << help.out;
  struct Case {
    std::string arguments;
    int exitCode;
  };
  testing::WriteFile(scratch / "three", "INC_CX\nGET_CX\nSPAWN\n");
  for (const Case& c : std::vector<Case>{{"landscape missing.txt", 1},
                                         {"landscape three --jobs 0", 2},
                                         {"landscape three --csv --json", 2},
                                         {"landscape three --host missing.txt", 1},
                                         {"landscape three --positions 4", 2},
                                         {"landscape three --positions 2-1", 2},
                                         {"landscape three --positions x", 2}}) {
    const testing::ProgramRun run = testing::RunIn(scratch.path, lab, c.arguments);
    EXPECT_EQ(run.exitCode, c.exitCode) << c.arguments;
    EXPECT_EQ(run.out, "") << c.arguments;
    EXPECT_NE(run.err, "") << c.arguments;
  }
}

}  // namespace
}  // namespace poolsim::poollab
