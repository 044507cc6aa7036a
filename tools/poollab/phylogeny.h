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
  int32_t originCycle = 0;           // the banking cycle; 0 for a loaded ancestor
  bool banked = true;                // false for a loaded ancestor, which has no file
  std::optional<size_t> parent;      // index of the parent node; none for a root
  std::string parentName;            // as the genotype file records it; empty for a loaded ancestor
  std::optional<int32_t> mutations;  // words that differ from the parent, when both genomes are known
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

enum class TreeFormat { alife, newick, dot };
void WritePhylogeny(const std::vector<TreeNode>& nodes, TreeFormat format, std::ostream& out);

}  // namespace poolsim::poollab
