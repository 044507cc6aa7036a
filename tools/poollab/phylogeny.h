// poollab phylogeny: a whole gene bank as a family tree. Every genotype file names the genotype it
// descends from; the loaded ancestors, which have no file, are named by their length and "---"
// (0023---) and stand at the roots, as does a genotype whose parent is not in the bank.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "tools/poollab/genome_source.h"

namespace poolsim::poollab {

struct TreeNode {
  std::string name;
  int32_t length = 0;
  int32_t originCycle = 0;       // the banking cycle; 0 for a loaded ancestor
  bool banked = true;            // false for a loaded ancestor, which has no file
  std::optional<size_t> parent;  // index of the parent node; none for a root
  std::string parentName;        // as the genotype file records it; empty for a loaded ancestor
  // The edit distance from the parent's genome (genome_edit.h), when both genomes are known.
  std::optional<int32_t> mutations;
  // Words that read differently from the parent's at the same offset, each word one genome has
  // beyond the other counting: a deletion near the start counts every word after it.
  std::optional<int32_t> positionalDifferences;
};

struct Phylogeny {
  std::vector<TreeNode> nodes;
  // Genotypes whose parent names lead round in a ring, which only files edited by hand make: each
  // ring from the genotype where it is broken, its earliest, which stands as a root, each name
  // followed by its parent's.
  std::vector<std::vector<std::string>> rings;
};

// Every genotype once, each parent before its children: the roots in the order of their origin
// (loaded ancestors first), each followed by its descendants, depth first, children in the order
// they were banked. ancestors: genomes of the loaded ancestors by their dashed name, so that their
// children's mutations can be counted.
Phylogeny BuildPhylogeny(const std::vector<BankedGenotype>& bank,
                         const std::map<std::string, std::vector<uint16_t>>& ancestors);

// Words at which two genomes read differently, each word a genome has beyond the other counting.
int32_t WordsThatDiffer(const std::vector<uint16_t>& a, const std::vector<uint16_t>& b);

// The highest count of live cells each genotype reached in a run's --abundance record, by name.
struct AbundancePeaks {
  std::map<std::string, int32_t> peakCount;
  std::optional<LabFailure> failure;
};
AbundancePeaks ReadAbundancePeaks(const std::string& file);

// The nodes whose keep is set, in their order, with parents renumbered. A kept node whose parent is
// not kept becomes a root (its parent name and mutations stay, as the bank records them).
std::vector<TreeNode> KeepNodes(const std::vector<TreeNode>& nodes, const std::vector<bool>& keep);
// The genotypes that reached at least minCells live cells, and every genotype above them.
std::vector<bool> AbundantAndAbove(const std::vector<TreeNode>& nodes, const std::map<std::string, int32_t>& peakCount,
                                   int32_t minCells);
// The genotype named and all that descends from it; none is kept when no node has the name.
std::vector<bool> Clade(const std::vector<TreeNode>& nodes, const std::string& name);

enum class TreeFormat { alife, newick, dot };
// newick: one tree, all roots below an unnamed root of their own, the run; every edge with a length
// (the mutations, or where the parent's genome is unknown the least they can be, the difference of
// the lengths; 0 from the run's root, since ancestors and orphans came into the pool rather than
// descending in it). forest: one tree per root instead.
void WritePhylogeny(const std::vector<TreeNode>& nodes, TreeFormat format, bool forest, std::ostream& out);
// What a reader of the output should know: a graph too big to draw, lengths that are lower bounds.
std::vector<std::string> PhylogenyWarnings(const std::vector<TreeNode>& nodes, TreeFormat format,
                                           const std::string& bank);

}  // namespace poolsim::poollab
