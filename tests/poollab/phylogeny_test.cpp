// The family tree of a real bank (a 50000-cycle run of the one-ended pair with the gene bank
// on), read back as the ALife table and by a phylogenetics library, and of a small bank written by
// hand for what a real one seldom shows.
#include "tools/poollab/phylogeny.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>

#include "files.h"
#include "genomes/genotype_header.h"
#include "lab_inputs.h"
#include "run_poolsim.h"
#include "scratch_directory.h"

namespace poolsim::poollab {
namespace {

using testing::ProgramRun;
using testing::RunIn;

const std::filesystem::path lab = testing::BuiltProgram("poollab");

class RealBankTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    run_ = new testing::ScratchDirectory;
    testing::CopyAncestors(run_->path, testing::oneEndedPair);
    const ProgramRun made =
        RunIn(run_->path, testing::BuiltProgram("poolsim"),
              "--display=none --cycles=50000 --seed=5 --set banker=1 --clock='2026-01-01 00:00:00'");
    ASSERT_EQ(made.exitCode, 0) << made.err;
  }
  static void TearDownTestSuite() {
    delete run_;
    run_ = nullptr;
  }
  // Every genotype file of the bank by its name.
  static std::set<std::string> BankFileNames() {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(run_->path / "BANK")) {
      if (!entry.is_regular_file()) continue;
      const std::string file = entry.path().filename().string();
      names.insert(file.substr(1, 4) + file.substr(6));
    }
    return names;
  }
  static testing::ScratchDirectory* run_;
};
testing::ScratchDirectory* RealBankTest::run_ = nullptr;

TEST_F(RealBankTest, AlifeTableListsEveryGenotypeOnceEachParentFirstWithBothAncestorsAsRoots) {
  const ProgramRun table = RunIn(run_->path, lab, "phylogeny BANK --format alife");
  ASSERT_EQ(table.exitCode, 0) << table.err;
  std::istringstream lines(table.out);
  std::string line;
  std::getline(lines, line);
  EXPECT_EQ(line, "id,ancestor_list,origin_time,name,length,parent_name,mutations");
  std::map<std::string, int> idOf;
  std::set<std::string> roots;
  std::set<std::string> banked;
  int expectedId = 0;
  while (std::getline(lines, line)) {
    std::vector<std::string> f;
    std::istringstream fields(line);
    for (std::string field; std::getline(fields, field, ',');) f.push_back(field);
    f.resize(7);
    SCOPED_TRACE(line);
    EXPECT_EQ(std::stoi(f[0]), expectedId++);
    EXPECT_FALSE(idOf.contains(f[3])) << "listed twice";
    idOf[f[3]] = std::stoi(f[0]);
    if (f[1] == "[none]") {
      roots.insert(f[3]);
    } else {
      // The parent has been listed, and it is the one the genotype file names.
      const int parent = std::stoi(f[1].substr(1));
      EXPECT_LT(parent, std::stoi(f[0]));
      ASSERT_TRUE(idOf.contains(f[5]));
      EXPECT_EQ(idOf[f[5]], parent);
    }
    if (!f[3].ends_with("---")) banked.insert(f[3]);
  }
  EXPECT_EQ(banked, BankFileNames());
  EXPECT_TRUE(roots.contains("0023---"));
  EXPECT_TRUE(roots.contains("0017---"));
  EXPECT_GT(banked.size(), 20u) << "a run of 50000 cycles banks many genotypes";
}

TEST_F(RealBankTest, NewickTreesAreReadByDendropyWithEveryGenotypeOnce) {
  if (std::system("/usr/bin/python3 -c 'import dendropy' 2>/dev/null") != 0) {
    GTEST_SKIP() << "Debian's python3-dendropy is not installed (scripts/setup-debian --test installs it)";
  }
  const ProgramRun trees = RunIn(run_->path, lab, "phylogeny BANK --format newick");
  ASSERT_EQ(trees.exitCode, 0) << trees.err;
  testing::WriteFile(run_->path / "tree.nwk", trees.out);
  // One line per tree: its nodes' labels in preorder, the root first.
  const ProgramRun read =
      RunIn(run_->path, "/usr/bin/python3",
            "-c 'import dendropy\n"
            "trees = dendropy.TreeList.get(path=\"tree.nwk\", schema=\"newick\", "
            "suppress_internal_node_taxa=False, suppress_leaf_node_taxa=False)\n"
            "for tree in trees: print(\" \".join(n.taxon.label for n in tree.preorder_node_iter()))\n'");
  ASSERT_EQ(read.exitCode, 0) << read.err;
  std::multiset<std::string> labels;
  std::set<std::string> rootLabels;
  std::istringstream lines(read.out);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream tree(line);
    std::string label;
    tree >> label;
    rootLabels.insert(label);
    do {
      labels.insert(label);
    } while (tree >> label);
  }
  std::set<std::string> expected = BankFileNames();
  expected.insert("0023---");
  expected.insert("0017---");
  EXPECT_EQ(std::set<std::string>(labels.begin(), labels.end()), expected);
  EXPECT_EQ(labels.size(), expected.size()) << "every genotype once";
  EXPECT_TRUE(rootLabels.contains("0023---"));
  EXPECT_TRUE(rootLabels.contains("0017---"));
}

// A bank written by hand: a genotype whose parent is not in the bank, a genotype two words and a
// length apart from its parent, and two genotypes edited to name each other as parent.
TEST(PhylogenyTest, OrphansAndRingsBecomeRootsAndMutationsCountEveryDifferingWord) {
  const auto genotype = [](const std::string& name, const std::string& parent, int32_t cycle,
                           std::vector<uint16_t> words) {
    BankedGenotype g;
    g.name = name;
    g.header.name = name;
    g.header.parent = parent;
    g.header.cycle = cycle;
    g.words = std::move(words);
    return g;
  };
  // 0x0101 reads as 0x0100's mnemonic with other register bits; 0x0301 does not.
  const std::vector<BankedGenotype> bank = {
      genotype("0003AAA", "0003---", 10, {0x0100, 0x0200, 0x0300}),
      genotype("0004AAA", "0003AAA", 20, {0x0301, 0x0200, 0x0D00, 0x0000}),
      genotype("0003AAB", "0003AAA", 15, {0x0144, 0x0200, 0x0300}),
      genotype("0005AAA", "0009ZZZ", 5, {1, 2, 3, 4, 5}),
      genotype("0006AAA", "0006AAB", 30, {1, 2, 3, 4, 5, 6}),
      genotype("0006AAB", "0006AAA", 40, {1, 2, 3, 4, 5, 6}),
  };
  const Phylogeny tree = BuildPhylogeny(bank, {{"0003---", {0x0100, 0x0200, 0x0300}}});
  const std::vector<TreeNode>& nodes = tree.nodes;
  std::vector<std::string> order;
  for (const TreeNode& n : nodes) order.push_back(n.name + (n.parent ? "<" + nodes[*n.parent].name : ""));
  EXPECT_EQ(order, (std::vector<std::string>{"0003---", "0003AAA<0003---", "0003AAB<0003AAA", "0004AAA<0003AAA",
                                             "0005AAA", "0006AAA", "0006AAB<0006AAA"}));
  EXPECT_EQ(nodes[1].mutations, 0);
  EXPECT_EQ(nodes[2].mutations, 0) << "words that read alike do not differ";
  EXPECT_EQ(nodes[3].mutations, 3) << "two words changed and one added";
  EXPECT_EQ(nodes[4].parentName, "0009ZZZ") << "an orphan keeps the parent its file names";
  EXPECT_FALSE(nodes[4].mutations.has_value());

  std::ostringstream newick;
  WritePhylogeny(nodes, TreeFormat::newick, newick);
  EXPECT_EQ(newick.str(), "((0003AAB:0,0004AAA:3)0003AAA:0)0003---;\n0005AAA;\n(0006AAB:0)0006AAA;\n");
}

// Parents edited into rings: one of three genotypes with a fourth, banked before them all, hanging
// below it, and a genotype that names itself.
TEST(PhylogenyTest, EachRingIsNamedAndBrokenAtItsEarliestGenotypeWithWhatHangsBelowItKept) {
  const auto genotype = [](const std::string& name, const std::string& parent, int32_t cycle) {
    BankedGenotype g;
    g.name = name;
    g.header.parent = parent;
    g.header.cycle = cycle;
    g.words = {1, 2, 3, 4, 5, 6, 7};
    return g;
  };
  const Phylogeny tree = BuildPhylogeny(
      {genotype("0007AAA", "0007AAB", 30), genotype("0007AAB", "0007AAD", 20), genotype("0007AAC", "0007AAA", 5),
       genotype("0007AAD", "0007AAA", 50), genotype("0008AAA", "0008AAA", 7)},
      {});
  std::vector<std::string> order;
  for (const TreeNode& n : tree.nodes) order.push_back(n.name + (n.parent ? "<" + tree.nodes[*n.parent].name : ""));
  // Before, the earliest genotype left over was made the root, though 0007AAC lies on no ring.
  EXPECT_EQ(order,
            (std::vector<std::string>{"0007AAB", "0007AAA<0007AAB", "0007AAC<0007AAA", "0007AAD<0007AAA", "0008AAA"}));
  EXPECT_EQ(tree.rings, (std::vector<std::vector<std::string>>{{"0007AAB", "0007AAD", "0007AAA"}, {"0008AAA"}}));
}

// A bank as a user's directory may hold it: the genotypes, an editor's backup, a file that an
// editor left with another name, and a genotype file in a length directory not its own.
TEST(PhylogenyTest, OnlyFilesOfTheBanksNameFormCountAndARingIsWarnedOfOnStandardError) {
  testing::ScratchDirectory scratch;
  const auto writeGenotype = [&](const std::string& path, const std::string& parent, int32_t words) {
    genomes::GenotypeHeader header;
    header.parent = parent;
    std::string bytes(genomes::genotypeHeaderBytes + 2 * words, '\0');
    genomes::EncodeGenotypeHeader(header, reinterpret_cast<uint8_t*>(bytes.data()));
    std::filesystem::create_directories((scratch.path / path).parent_path());
    testing::WriteFile(scratch / path, bytes);
  };
  writeGenotype("BANK/G0003/G0003.AAA", "0003AAB", 3);
  writeGenotype("BANK/G0003/G0003.AAB", "0003AAA", 3);
  for (const std::string stray :
       {"G0003/G0003.AAA~", "G0003/G0003.aac", "G0003/G0003.AAAB", "G0003/G0003.AA", "G0003/G0003.A1C",
        "G0003/G0003.AAC.tmp", "G0003/notes", "G0004/G0003.AAC", "G003/G003.AAA", "G0003.AAA"}) {
    writeGenotype("BANK/" + stray, "0003---", 3);
  }
  const ProgramRun run = RunIn(scratch.path, lab, "phylogeny BANK");
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out,
            "id,ancestor_list,origin_time,name,length,parent_name,mutations\n"
            "0,[none],0,0003AAA,3,0003AAB,\n"
            "1,[0],0,0003AAB,3,0003AAA,0\n");
  EXPECT_EQ(run.err,
            "poollab: warning: BANK: the parent names 0003AAA -> 0003AAB -> 0003AAA run in a ring (each names the next "
            "as its parent); 0003AAA stands as a root\n");
}

}  // namespace
}  // namespace poolsim::poollab
