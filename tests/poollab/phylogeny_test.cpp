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

#include "bank_fixture.h"
#include "files.h"
#include "genomes/genotype_header.h"
#include "tools/poollab/genome_edit.h"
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
    const ProgramRun made = RunIn(run_->path, testing::BuiltProgram("poolsim"),
                                  "--display=none --cycles=50000 --seed=5 --set banker=1 --clock='2026-01-01 00:00:00' "
                                  "--save=run --abundance=abundance.csv");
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
  EXPECT_EQ(line, "id,ancestor_list,origin_time,name,length,parent_name,mutations,positional_differences");
  std::map<std::string, int> idOf;
  std::set<std::string> roots;
  std::set<std::string> banked;
  int expectedId = 0;
  while (std::getline(lines, line)) {
    std::vector<std::string> f;
    std::istringstream fields(line);
    for (std::string field; std::getline(fields, field, ',');) f.push_back(field);
    f.resize(8);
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

TEST_F(RealBankTest, NewickForestTreesAreReadByDendropyWithEveryGenotypeOnce) {
  if (std::system("/usr/bin/python3 -c 'import dendropy' 2>/dev/null") != 0) {
    GTEST_SKIP() << "Debian's python3-dendropy is not installed (scripts/setup-debian --test installs it)";
  }
  const ProgramRun trees = RunIn(run_->path, lab, "phylogeny BANK --format newick --forest");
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

// Before, the Newick output was a tree per root: single-tree readers refused it or read only the
// first, and the roots' children had no length, so a root distance raised TypeError.
TEST_F(RealBankTest, NewickIsOneTreeReadWholeByDendropyAndBiopythonWithRootDistancesAsTheMutationsAddUp) {
  if (std::system("/usr/bin/python3 -c 'import dendropy, Bio.Phylo' 2>/dev/null") != 0) {
    GTEST_SKIP() << "Debian's python3-dendropy and python3-biopython are not installed (scripts/setup-debian --test)";
  }
  const std::string ancestors = " --ancestor Cell.1 --ancestor Cell.2";
  const ProgramRun tree = RunIn(run_->path, lab, "phylogeny BANK --format newick" + ancestors);
  ASSERT_EQ(tree.exitCode, 0) << tree.err;
  EXPECT_EQ(tree.err, "") << "with both ancestors given, every length is known";
  testing::WriteFile(run_->path / "one.nwk", tree.out);
  // Each reader prints a line per node, its label and its distance from the root.
  const ProgramRun dendropy =
      RunIn(run_->path, "/usr/bin/python3",
            "-c 'import dendropy\n"
            "t = dendropy.Tree.get(path=\"one.nwk\", schema=\"newick\", suppress_internal_node_taxa=False, "
            "suppress_leaf_node_taxa=False)\n"
            "t.calc_node_root_distances()\n"
            "for n in t.preorder_node_iter(): print(n.taxon.label if n.taxon else \"-\", int(n.root_distance))\n'");
  ASSERT_EQ(dendropy.exitCode, 0) << dendropy.err;
  const ProgramRun biopython =
      RunIn(run_->path, "/usr/bin/python3",
            "-c 'from Bio import Phylo\n"
            "t = Phylo.read(\"one.nwk\", \"newick\")\n"
            "assert all(c.branch_length is not None for c in t.find_clades() if c is not t.root)\n"
            "for c in t.find_clades(order=\"preorder\"): print(c.name or \"-\", int(t.distance(c)))\n'");
  ASSERT_EQ(biopython.exitCode, 0) << biopython.err;
  EXPECT_EQ(biopython.out, dendropy.out);

  // The distances the alife table's mutations add up to along each genotype's ancestors.
  const ProgramRun table = RunIn(run_->path, lab, "phylogeny BANK" + ancestors);
  ASSERT_EQ(table.exitCode, 0) << table.err;
  std::map<std::string, int> expected{{"-", 0}};
  std::vector<int> distanceOf;
  std::istringstream rows(table.out);
  std::string row;
  std::getline(rows, row);
  while (std::getline(rows, row)) {
    const std::vector<std::string> f = poollab_test::CsvFields(row, 8);
    const int parentDistance = f[1] == "[none]" ? 0 : distanceOf.at(std::stoul(f[1].substr(1)));
    distanceOf.push_back(parentDistance + (f[6].empty() ? 0 : std::stoi(f[6])));
    expected[f[3]] = distanceOf.back();
  }
  std::map<std::string, int> read;
  std::istringstream lines(dendropy.out);
  std::string label;
  int distance = 0;
  int nodes = 0;
  while (lines >> label >> distance) {
    read[label] = distance;
    ++nodes;
  }
  EXPECT_EQ(read, expected);
  EXPECT_EQ(nodes, static_cast<int>(expected.size())) << "every genotype once, and the run's root";
  EXPECT_EQ(BankFileNames().size() + 3, expected.size()) << "the two ancestors and the run's root";
}

// Line of descent of the dominant genotype of the save, as census names it: each genotype the
// parent its bank file names, and each edit turning the parent's listing into the child's.
TEST_F(RealBankTest, LineageOfTheSavesDominantGenotypeFollowsTheBankFilesWithEditsThatRebuildEachGenome) {
  const ProgramRun census = RunIn(run_->path, lab, "census run --bank BANK --csv");
  ASSERT_EQ(census.exitCode, 0) << census.err;
  std::istringstream censusRows(census.out);
  std::string row;
  std::getline(censusRows, row);
  std::getline(censusRows, row);
  const std::string dominant = row.substr(row.find(',', row.find(',') + 1) + 1, 7);

  const ProgramRun run =
      RunIn(run_->path, lab, "lineage BANK --from run --ancestor Cell.1 --ancestor Cell.2 --csv --test --cycles 2000");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  std::istringstream lines(run.out);
  std::getline(lines, row);
  EXPECT_EQ(row, "name,cycle,length,parent,mutations,edit,verdict,copies_per_1000_instructions");
  std::vector<std::vector<std::string>> steps;
  while (std::getline(lines, row)) {
    steps.push_back(poollab_test::CsvFields(row, 8));
  }
  ASSERT_GE(steps.size(), 2u);
  EXPECT_EQ(steps.back()[0], dominant);
  EXPECT_EQ(steps.back()[6], "replicator") << "the genotype that holds the pool breeds true";
  EXPECT_GT(std::stod(steps.back()[7]), 0.0);
  EXPECT_TRUE(steps.front()[0].ends_with("---")) << "the line starts at a loaded ancestor";

  const BankRead bank = ReadBank((run_->path / "BANK").string());
  std::map<std::string, const BankedGenotype*> byName;
  for (const BankedGenotype& g : bank.genotypes) byName[g.name] = &g;
  std::map<std::string, std::vector<uint16_t>> genomeOf;
  genomeOf[steps.front()[0]] = poollab_test::MustRead((run_->path / "Cell.1").string()).words;
  if (genomeOf[steps.front()[0]].size() != static_cast<size_t>(std::stoi(steps.front()[2]))) {
    genomeOf[steps.front()[0]] = poollab_test::MustRead((run_->path / "Cell.2").string()).words;
  }
  for (size_t i = 1; i < steps.size(); ++i) {
    const std::vector<std::string>& step = steps[i];
    SCOPED_TRACE(step[0]);
    ASSERT_TRUE(byName.contains(step[0]));
    const BankedGenotype& file = *byName[step[0]];
    EXPECT_EQ(step[3], file.header.parent);
    EXPECT_EQ(step[3], steps[i - 1][0]);
    EXPECT_EQ(std::stoi(step[1]), file.header.cycle);
    genomeOf[step[0]] = file.words;

    // Apply the edits, written with offsets in the parent, to the parent's mnemonics.
    const std::vector<uint16_t>& parent = genomeOf[steps[i - 1][0]];
    std::map<size_t, std::vector<std::string>> inserted;
    std::map<size_t, std::string> replaced;
    int edits = 0;
    std::istringstream edit(step[5] == "-" ? "" : step[5]);
    for (std::string one; std::getline(edit, one, ';');) {
      if (one.starts_with(" ")) one.erase(0, 1);
      std::istringstream words(one);
      std::string first, second, third, fourth;
      words >> first >> second >> third >> fourth;
      ++edits;
      if (first == "del") {
        EXPECT_EQ(genomes::MnemonicOfWord(parent.at(std::stoul(second))), third);
        replaced[std::stoul(second)] = "";
      } else if (first == "ins") {
        inserted[std::stoul(second)].push_back(third);
      } else {
        ASSERT_EQ(third, "->") << one;
        EXPECT_EQ(genomes::MnemonicOfWord(parent.at(std::stoul(first))), second);
        replaced[std::stoul(first)] = fourth;
      }
    }
    EXPECT_EQ(edits, std::stoi(step[4]));
    std::vector<std::string> rebuilt;
    for (size_t p = 0; p <= parent.size(); ++p) {
      for (const std::string& word : inserted[p]) rebuilt.push_back(word);
      if (p == parent.size()) break;
      const auto change = replaced.find(p);
      if (change == replaced.end()) {
        rebuilt.push_back(genomes::MnemonicOfWord(parent[p]));
      } else if (!change->second.empty()) {
        rebuilt.push_back(change->second);
      }
    }
    std::vector<std::string> child;
    for (const uint16_t word : file.words) child.push_back(genomes::MnemonicOfWord(word));
    EXPECT_EQ(rebuilt, child);
    EXPECT_LE(edits, WordsThatDiffer(parent, file.words)) << "never more than the positional count";
  }
}

// A tree of two founders: 0005--- with two lines below it, and an orphan. The abundance record as
// poolsim writes it (CR LF), the ancestor under its key.
class SelectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::filesystem::path bank = scratch_.path / "BANK";
    const std::vector<uint16_t> five = poollab_test::Words({"TEMP_AX_AX", "INC_AX", "GET_CX", "SPAWN", "TEMP_BX_BX"});
    std::vector<uint16_t> six = five;
    six.insert(six.begin() + 2, genomes::WordOfText("INC_CX"));
    poollab_test::WriteGenotypeFile(bank, "0005AAA", "0005---", 100, five);
    poollab_test::WriteGenotypeFile(bank, "0005AAB", "0005AAA", 200, five);
    poollab_test::WriteGenotypeFile(bank, "0006AAA", "0005AAB", 300, six);
    poollab_test::WriteGenotypeFile(bank, "0005AAC", "0005AAA", 250, five);
    poollab_test::WriteGenotypeFile(bank, "0007AAA", "0009ZZZ", 50, {1, 2, 3, 4, 5, 6, 7});
    testing::WriteFile(scratch_.path / "abundance.csv",
                       "cycle,genotype,length,count,parent\r\n"
                       "100,0005-1a2b3c4d,5,500,\r\n"
                       "200,0007AAA,7,100,0009ZZZ\r\n"
                       "200,0005AAB,5,40,0005AAA\r\n"
                       "300,0005AAB,5,60,0005AAA\r\n"
                       "300,0005AAC,5,10,0005AAA\r\n"
                       "300,0006AAA,6,5,0005AAB\r\n");
  }
  // The names of the alife table, in order, each with its parent's where the table has it.
  std::string Names(const std::string& options) {
    const ProgramRun run = RunIn(scratch_.path, lab, "phylogeny BANK " + options);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    std::istringstream rows(run.out);
    std::string row;
    std::getline(rows, row);
    std::vector<std::string> names;
    std::string listed;
    while (std::getline(rows, row)) {
      const std::vector<std::string> f = poollab_test::CsvFields(row, 8);
      names.push_back(f[3]);
      listed +=
          (listed.empty() ? "" : " ") + f[3] + (f[1] == "[none]" ? "" : "<" + names.at(std::stoul(f[1].substr(1))));
    }
    return listed;
  }
  testing::ScratchDirectory scratch_;
};

TEST_F(SelectionTest, PruneKeepsTheAbundantAndTheirAncestorsAndCladeOneSubtree) {
  struct Case {
    std::string options;
    std::string names;
  };
  const std::vector<Case> cases = {
      {"", "0005--- 0005AAA<0005--- 0005AAB<0005AAA 0006AAA<0005AAB 0005AAC<0005AAA 0007AAA"},
      {"--prune 60 --abundance abundance.csv", "0005--- 0005AAA<0005--- 0005AAB<0005AAA 0007AAA"},
      {"--prune 61 --abundance abundance.csv", "0007AAA"},
      {"--prune 5 --abundance abundance.csv",
       "0005--- 0005AAA<0005--- 0005AAB<0005AAA 0006AAA<0005AAB 0005AAC<0005AAA 0007AAA"},
      {"--clade 0005AAA", "0005AAA 0005AAB<0005AAA 0006AAA<0005AAB 0005AAC<0005AAA"},
      {"--clade 0005AAB", "0005AAB 0006AAA<0005AAB"},
      {"--clade 0005AAA --prune 10 --abundance abundance.csv", "0005AAA 0005AAB<0005AAA 0005AAC<0005AAA"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    EXPECT_EQ(Names(c.options), c.names);
  }
  // Every format takes the selection.
  const ProgramRun newick = RunIn(scratch_.path, lab, "phylogeny BANK --format newick --clade 0005AAB");
  EXPECT_EQ(newick.out, "(0006AAA:1)0005AAB;\n");
  const ProgramRun dot = RunIn(scratch_.path, lab, "phylogeny BANK --format dot --prune 61 --abundance abundance.csv");
  EXPECT_EQ(dot.out,
            "digraph phylogeny {\n  node [shape=box];\n  \"0007AAA\" [label=\"0007AAA\\ncycle 50, 7 words\"];\n}\n");
}

TEST_F(SelectionTest, BadSelectionsAndEmptyBanksAreRefusedWithNothingWritten) {
  std::filesystem::create_directories(scratch_.path / "EMPTY" / "G0005");
  testing::WriteFile(scratch_.path / "counts.csv", "cycle,genotype,length,count,parent\r\n100,0005AAA,5,many,\r\n");
  testing::WriteFile(scratch_.path / "stats.csv", "cycle,population\r\n100,5\r\n");
  const std::vector<poollab_test::Refusal> refusals = {
      {"phylogeny EMPTY", 1,
       "poollab: EMPTY: no genotype files (G0023/G0023.AAB) in the bank; is it the bank directory?\n"},
      {"phylogeny BANK --prune 5", 2, ""},
      {"phylogeny BANK --abundance abundance.csv", 2, ""},
      {"phylogeny BANK --prune 0 --abundance abundance.csv", 2, ""},
      {"phylogeny BANK --prune 5 --abundance none.csv", 1, "poollab: none.csv: no such file\n"},
      {"phylogeny BANK --prune 5 --abundance counts.csv", 1,
       "poollab: counts.csv: line 2: not a row of cycle, genotype, length and a count of live cells\n"},
      {"phylogeny BANK --prune 5 --abundance stats.csv", 1,
       "poollab: stats.csv: not an abundance record: the first line names no cycle, genotype, length and count "
       "columns\n"},
      {"phylogeny BANK --prune 1000 --abundance abundance.csv", 1,
       "poollab: abundance.csv: no genotype of the tree reached 1000 live cells\n"},
      {"phylogeny BANK --clade 0005ZZZ", 1, "poollab: BANK: holds no genotype 0005ZZZ for --clade\n"},
  };
  poollab_test::ExpectRefusals(scratch_.path, lab, refusals);
}

// 2095 genotypes gave a drawing 32767 points wide with no word of warning.
TEST(PhylogenyTest, ADotGraphAboveFiveHundredGenotypesIsWarnedOfAndNoOtherFormIs) {
  for (const size_t count : {size_t{500}, size_t{501}}) {
    std::vector<TreeNode> nodes(count);
    for (size_t i = 0; i < count; ++i) nodes[i].name = "0005" + genomes::GenotypeLetters(static_cast<int16_t>(i));
    SCOPED_TRACE(count);
    const std::vector<std::string> dot = PhylogenyWarnings(nodes, TreeFormat::dot, "BANK");
    EXPECT_EQ(dot.size(), count > 500 ? 1u : 0u);
    if (!dot.empty()) {
      EXPECT_NE(dot.front().find("--prune"), std::string::npos) << dot.front();
    }
    EXPECT_TRUE(PhylogenyWarnings(nodes, TreeFormat::alife, "BANK").empty());
  }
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

  EXPECT_EQ(nodes[3].positionalDifferences, 3);

  std::ostringstream forest;
  WritePhylogeny(nodes, TreeFormat::newick, true, forest);
  EXPECT_EQ(forest.str(), "((0003AAB:0,0004AAA:3)0003AAA:0)0003---;\n0005AAA;\n(0006AAB:0)0006AAA;\n");
  // One tree: the roots below one of their own, joined to it by edges of length 0.
  std::ostringstream single;
  WritePhylogeny(nodes, TreeFormat::newick, false, single);
  EXPECT_EQ(single.str(), "(((0003AAB:0,0004AAA:3)0003AAA:0)0003---:0,0005AAA:0,(0006AAB:0)0006AAA:0);\n");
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
            "id,ancestor_list,origin_time,name,length,parent_name,mutations,positional_differences\n"
            "0,[none],0,0003AAA,3,0003AAB,,\n"
            "1,[0],0,0003AAB,3,0003AAA,0,0\n");
  EXPECT_EQ(run.err,
            "poollab: warning: BANK: the parent names 0003AAA -> 0003AAB -> 0003AAA run in a ring (each names the next "
            "as its parent); 0003AAA stands as a root\n");
}

}  // namespace
}  // namespace poolsim::poollab
