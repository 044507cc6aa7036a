// The edit from a parent's genome to its child's, and the line of descent built from it, on banks
// written by hand so that every edit is known.
#include "tools/poollab/lineage.h"

#include <gtest/gtest.h>

#include <sstream>

#include "bank_fixture.h"
#include "run_poolsim.h"
#include "scratch_directory.h"
#include "tools/poollab/genome_edit.h"
#include "tools/poollab/phylogeny.h"

namespace poolsim::poollab {
namespace {

using poollab_test::Words;
using testing::ProgramRun;
using testing::RunIn;

const std::filesystem::path lab = testing::BuiltProgram("poollab");

const std::vector<std::string> ten = {"TEMP_AX_AX", "MOV_AX_CX", "INC_AX",     "GET_CX", "INC_CX",
                                      "INC_DX",     "SUB_DX_DX", "MOV@_CX_DX", "SPAWN",  "TEMP_BX_BX"};

std::vector<std::string> Without(std::vector<std::string> words, size_t from, size_t count) {
  words.erase(words.begin() + static_cast<std::ptrdiff_t>(from),
              words.begin() + static_cast<std::ptrdiff_t>(from + count));
  return words;
}

// The position-by-position count took a deletion near the start for a change of every word after it.
TEST(GenomeEditTest, EachCaseIsTheFewestEditsAtTheOffsetsOfTheParent) {
  struct Case {
    std::vector<std::string> parent;
    std::vector<std::string> child;
    std::string edits;
    int32_t positional;
  };
  std::vector<std::string> substituted = ten;
  substituted[2] = "DEC_AX";
  std::vector<std::string> inserted = ten;
  inserted.insert(inserted.begin() + 4, "DEC_AX");
  const std::vector<Case> cases = {
      {ten, ten, "-", 0},
      {ten, Without(ten, 1, 1), "del 1 MOV_AX_CX", 9},
      {ten, Without(ten, 1, 3), "del 1 MOV_AX_CX; del 2 INC_AX; del 3 GET_CX", 9},
      {ten, Without(ten, 7, 3), "del 7 MOV@_CX_DX; del 8 SPAWN; del 9 TEMP_BX_BX", 3},
      {ten, substituted, "2: INC_AX -> DEC_AX", 1},
      {ten, inserted, "ins 4 DEC_AX", 7},
      {Without(ten, 9, 1), ten, "ins 9 TEMP_BX_BX", 1},
      {{"INC_AX", "INC_AX", "SPAWN"}, {"INC_AX", "SPAWN"}, "del 1 INC_AX", 2},
      {{}, {"INC_AX", "SPAWN"}, "ins 0 INC_AX; ins 0 SPAWN", 2},
  };
  for (const Case& c : cases) {
    const std::vector<uint16_t> parent = Words(c.parent);
    const std::vector<uint16_t> child = Words(c.child);
    SCOPED_TRACE(c.edits);
    const std::vector<WordEdit> edits = AlignGenomes(parent, child);
    EXPECT_EQ(EditText(edits), c.edits);
    EXPECT_EQ(EditDistance(parent, child), c.edits == "-" ? 0 : static_cast<int32_t>(edits.size()));
    EXPECT_EQ(WordsThatDiffer(parent, child), c.positional);
  }
}

TEST(GenomeEditTest, WordsThatReadAlikeAreNoEdit) {
  // 0x0144 reads as 0x0100's mnemonic: only the register bits its operation leaves unused differ.
  EXPECT_EQ(EditDistance({0x0100, 0x0200}, {0x0144, 0x0200}), 0);
  EXPECT_EQ(EditDistance({0x0100, 0x0200}, {0x0301, 0x0200}), 1);
}

// A bank of one line with an edit of each kind, and an orphan: the ancestor 0010--- (given as a
// file), its exact copy, a deletion, an insertion with a substitution.
class HandMadeLineageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::filesystem::path bank = scratch_.path / "BANK";
    std::vector<std::string> changed = Without(ten, 3, 2);
    changed[0] = "TEMP_CX_CX";
    changed.push_back("INC_AX");
    poollab_test::WriteGenotypeFile(bank, "0010AAA", "0010---", 100, Words(ten));
    poollab_test::WriteGenotypeFile(bank, "0008AAA", "0010AAA", 250, Words(Without(ten, 3, 2)));
    poollab_test::WriteGenotypeFile(bank, "0009AAA", "0008AAA", 400, Words(changed));
    poollab_test::WriteGenotypeFile(bank, "0009AAB", "0009ZZZ", 500, Words(changed));
    std::string text;
    for (const std::string& word : ten) text += word + "\n";
    testing::WriteFile(scratch_.path / "Cell.1", text);
  }
  testing::ScratchDirectory scratch_;
};

TEST_F(HandMadeLineageTest, TheLineRunsFromTheAncestorDownWithEachEditFromTheParent) {
  const ProgramRun run = RunIn(scratch_.path, lab, "lineage BANK 0009AAA --ancestor Cell.1 --csv");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out,
            "name,cycle,length,parent,mutations,edit\n"
            "0010---,0,10,,,\n"
            "0010AAA,100,10,0010---,0,-\n"
            "0008AAA,250,8,0010AAA,2,del 3 GET_CX; del 4 INC_CX\n"
            "0009AAA,400,9,0008AAA,2,0: TEMP_AX_AX -> TEMP_CX_CX; ins 8 INC_AX\n");

  // Without the ancestor's genome its edit is unknown, not empty.
  const ProgramRun json = RunIn(scratch_.path, lab, "lineage BANK 0008AAA --json");
  ASSERT_EQ(json.exitCode, 0) << json.err;
  EXPECT_EQ(json.out,
            "{\"bank\":\"BANK\",\"genotype\":\"0008AAA\",\"lineage\":["
            "{\"name\":\"0010---\",\"banked\":false,\"cycle\":0,\"length\":10,\"parent\":null,\"mutations\":null,"
            "\"edits\":null},"
            "{\"name\":\"0010AAA\",\"banked\":true,\"cycle\":100,\"length\":10,\"parent\":\"0010---\","
            "\"mutations\":null,\"edits\":null},"
            "{\"name\":\"0008AAA\",\"banked\":true,\"cycle\":250,\"length\":8,\"parent\":\"0010AAA\",\"mutations\":2,"
            "\"edits\":[{\"kind\":\"deletion\",\"offset\":3,\"from\":\"GET_CX\"},"
            "{\"kind\":\"deletion\",\"offset\":4,\"from\":\"INC_CX\"}]}]}\n");
}

TEST_F(HandMadeLineageTest, AnOrphanIsItsOwnRootAndBadRequestsAreRefusedWithNothingWritten) {
  const ProgramRun orphan = RunIn(scratch_.path, lab, "lineage BANK 0009AAB");
  ASSERT_EQ(orphan.exitCode, 0) << orphan.err;
  EXPECT_EQ(orphan.out,
            "line of descent of 0009AAB in BANK: 1 genotypes from 0009AAB\n"
            "genotype      cycle length mutations edit from the parent\n"
            "0009AAB         500      9         - root (its parent 0009ZZZ is not in the bank)\n");

  const std::vector<poollab_test::Refusal> refusals = {
      {"lineage BANK 0007AAA", 1, "poollab: BANK: holds no genotype 0007AAA (no file BANK/G0007/G0007.AAA)\n"},
      {"lineage BANK", 2, "poollab: lineage: give the genotype NAME or --from BASE\n"},
      {"lineage NOBANK 0009AAA", 1, "poollab: NOBANK: no such directory\n"},
      {"lineage BANK --from nosave", 1, ""},
  };
  poollab_test::ExpectRefusals(scratch_.path, lab, refusals);
}

}  // namespace
}  // namespace poolsim::poollab
