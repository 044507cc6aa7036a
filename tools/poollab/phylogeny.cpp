#include "tools/poollab/phylogeny.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "common/text_formats.h"
#include "genomes/genotype_name.h"
#include "genomes/mnemonics.h"
#include "tools/poollab/csv_record.h"
#include "tools/poollab/genome_edit.h"

namespace poolsim::poollab {
namespace {

// A parent is earlier than its children in every order the output uses.
bool BankedEarlier(const TreeNode& a, const TreeNode& b) {
  if (a.banked != b.banked) return !a.banked;
  if (a.originCycle != b.originCycle) return a.originCycle < b.originCycle;
  return a.name < b.name;
}

// Readers that want a length on every edge (a root distance, a tree's height) get the least the
// mutations can be where the parent's genome is unknown.
int32_t BranchLength(const std::vector<TreeNode>& nodes, const TreeNode& node) {
  if (node.mutations) return *node.mutations;
  return std::abs(node.length - nodes[*node.parent].length);
}

void WriteNewickNode(const std::vector<TreeNode>& nodes, const std::vector<std::vector<size_t>>& children, size_t n,
                     std::ostream& out) {
  if (!children[n].empty()) {
    out << "(";
    for (size_t i = 0; i < children[n].size(); ++i) {
      if (i > 0) out << ",";
      WriteNewickNode(nodes, children, children[n][i], out);
    }
    out << ")";
  }
  out << nodes[n].name;
  if (nodes[n].parent) out << ":" << BranchLength(nodes, nodes[n]);
}

void WriteNewick(const std::vector<TreeNode>& nodes, bool forest, std::ostream& out) {
  std::vector<std::vector<size_t>> children(nodes.size());
  std::vector<size_t> roots;
  for (size_t i = 0; i < nodes.size(); ++i) {
    if (nodes[i].parent) {
      children[*nodes[i].parent].push_back(i);
    } else {
      roots.push_back(i);
    }
  }
  if (forest) {
    for (const size_t root : roots) {
      WriteNewickNode(nodes, children, root, out);
      out << ";\n";
    }
    return;
  }
  // A single root (a clade) is the tree's root already; several are the run's founders and need
  // one above them, since most readers take a file's first tree and drop the rest.
  if (roots.size() == 1) {
    WriteNewickNode(nodes, children, roots.front(), out);
    out << ";\n";
    return;
  }
  out << "(";
  for (size_t i = 0; i < roots.size(); ++i) {
    if (i > 0) out << ",";
    WriteNewickNode(nodes, children, roots[i], out);
    out << ":0";
  }
  out << ");\n";
}

std::string DotEscaped(const std::string& text) {
  std::string escaped;
  for (const char c : text) {
    if (c == '"' || c == '\\') escaped += '\\';
    escaped += c;
  }
  return escaped;
}

std::string DotId(const std::string& name) { return "\"" + DotEscaped(name) + "\""; }

}  // namespace

int32_t WordsThatDiffer(const std::vector<uint16_t>& a, const std::vector<uint16_t>& b) {
  const size_t common = std::min(a.size(), b.size());
  int32_t differ = static_cast<int32_t>(std::max(a.size(), b.size()) - common);
  for (size_t i = 0; i < common; ++i) {
    if (genomes::CanonicalWord(a[i]) != genomes::CanonicalWord(b[i])) ++differ;
  }
  return differ;
}

Phylogeny BuildPhylogeny(const std::vector<BankedGenotype>& bank,
                         const std::map<std::string, std::vector<uint16_t>>& ancestors) {
  // All nodes unordered first: the banked genotypes, then a node for every loaded ancestor named.
  std::vector<TreeNode> all;
  std::vector<const std::vector<uint16_t>*> genomeOf;
  std::map<std::string, size_t> byName;
  for (const BankedGenotype& genotype : bank) {
    if (byName.contains(genotype.name)) continue;
    TreeNode node;
    node.name = genotype.name;
    node.length = static_cast<int32_t>(genotype.words.size());
    node.originCycle = genotype.header.cycle;
    node.parentName = genotype.header.parent;
    byName[node.name] = all.size();
    all.push_back(node);
    genomeOf.push_back(&genotype.words);
  }
  const size_t bankedCount = all.size();
  for (size_t i = 0; i < bankedCount; ++i) {
    const std::string parent = all[i].parentName;
    if (!genomes::IsAncestorName(parent) || byName.contains(parent)) continue;
    TreeNode ancestor;
    ancestor.name = parent;
    ancestor.length = genomes::LengthOfName(parent);
    ancestor.banked = false;
    const auto known = ancestors.find(parent);
    if (known != ancestors.end()) ancestor.length = static_cast<int32_t>(known->second.size());
    byName[parent] = all.size();
    all.push_back(ancestor);
    genomeOf.push_back(known != ancestors.end() ? &known->second : nullptr);
  }

  std::vector<std::optional<size_t>> parentOf(all.size());
  std::vector<std::vector<size_t>> childrenOf(all.size());
  for (size_t i = 0; i < all.size(); ++i) {
    const auto parent = byName.find(all[i].parentName);
    if (!all[i].banked || parent == byName.end()) continue;
    parentOf[i] = parent->second;
    childrenOf[parent->second].push_back(i);
  }
  const auto earlier = [&](size_t a, size_t b) { return BankedEarlier(all[a], all[b]); };
  for (auto& children : childrenOf) std::sort(children.begin(), children.end(), earlier);

  // Depth first from each root. Files edited by hand may make parents a ring with no root (a
  // genotype that names itself is a ring of one); the earliest genotype of a ring left over then
  // stands as a root of its own.
  Phylogeny tree;
  std::vector<size_t> order;
  std::vector<bool> placed(all.size(), false);
  std::vector<size_t> outputIndex(all.size());
  std::vector<bool> rootByRing(all.size(), false);
  const auto placeFrom = [&](size_t root) {
    std::vector<size_t> stack{root};
    while (!stack.empty()) {
      const size_t n = stack.back();
      stack.pop_back();
      if (placed[n]) continue;
      placed[n] = true;
      outputIndex[n] = order.size();
      order.push_back(n);
      for (auto child = childrenOf[n].rbegin(); child != childrenOf[n].rend(); ++child) stack.push_back(*child);
    }
  };
  std::vector<size_t> byOrigin(all.size());
  for (size_t i = 0; i < all.size(); ++i) byOrigin[i] = i;
  std::sort(byOrigin.begin(), byOrigin.end(), earlier);
  for (const size_t n : byOrigin) {
    if (!parentOf[n]) placeFrom(n);
  }
  for (const size_t n : byOrigin) {
    if (placed[n]) continue;
    // Neither n nor any genotype above it reaches a root, so its parents lead into a ring, and it
    // may hang below that ring rather than lie on it.
    std::map<size_t, size_t> stepOf;
    std::vector<size_t> path;
    for (size_t m = n; !stepOf.contains(m); m = *parentOf[m]) {
      stepOf[m] = path.size();
      path.push_back(m);
    }
    const auto ringStart = static_cast<std::ptrdiff_t>(stepOf[*parentOf[path.back()]]);
    const std::vector<size_t> ring(path.begin() + ringStart, path.end());
    const auto earliest = static_cast<size_t>(std::min_element(ring.begin(), ring.end(), earlier) - ring.begin());
    std::vector<std::string>& names = tree.rings.emplace_back();
    for (size_t k = 0; k < ring.size(); ++k) names.push_back(all[ring[(earliest + k) % ring.size()]].name);
    rootByRing[ring[earliest]] = true;
    placeFrom(ring[earliest]);
  }

  std::vector<TreeNode>& nodes = tree.nodes;
  for (const size_t n : order) {
    TreeNode node = all[n];
    if (parentOf[n] && !rootByRing[n]) {
      node.parent = outputIndex[*parentOf[n]];
      if (genomeOf[n] != nullptr && genomeOf[*parentOf[n]] != nullptr) {
        node.mutations = EditDistance(*genomeOf[*parentOf[n]], *genomeOf[n]);
        node.positionalDifferences = WordsThatDiffer(*genomeOf[n], *genomeOf[*parentOf[n]]);
      }
    }
    nodes.push_back(node);
  }
  return tree;
}

AbundancePeaks ReadAbundancePeaks(const std::string& file) {
  AbundanceRecord record = ReadAbundanceRecord(file);
  AbundancePeaks peaks;
  peaks.failure = std::move(record.failure);
  for (const AbundanceRow& row : record.rows) {
    int32_t& peak = peaks.peakCount[row.genotype];
    peak = std::max(peak, row.count);
  }
  return peaks;
}

std::vector<TreeNode> KeepNodes(const std::vector<TreeNode>& nodes, const std::vector<bool>& keep) {
  std::vector<TreeNode> kept;
  std::vector<size_t> newIndex(nodes.size());
  for (size_t i = 0; i < nodes.size(); ++i) {
    if (!keep[i]) continue;
    TreeNode node = nodes[i];
    node.parent.reset();
    if (nodes[i].parent && keep[*nodes[i].parent]) node.parent = newIndex[*nodes[i].parent];
    newIndex[i] = kept.size();
    kept.push_back(std::move(node));
  }
  return kept;
}

std::vector<bool> AbundantAndAbove(const std::vector<TreeNode>& nodes, const std::map<std::string, int32_t>& peakCount,
                                   int32_t minCells) {
  std::vector<bool> keep(nodes.size(), false);
  for (size_t i = 0; i < nodes.size(); ++i) {
    const auto peak = peakCount.find(nodes[i].name);
    if (peak == peakCount.end() || peak->second < minCells) continue;
    for (std::optional<size_t> n = i; n && !keep[*n]; n = nodes[*n].parent) keep[*n] = true;
  }
  return keep;
}

std::vector<bool> Clade(const std::vector<TreeNode>& nodes, const std::string& name) {
  // Parents come before their children, so one pass down the list finds every descendant.
  std::vector<bool> keep(nodes.size(), false);
  for (size_t i = 0; i < nodes.size(); ++i) {
    keep[i] = nodes[i].name == name || (nodes[i].parent && keep[*nodes[i].parent]);
  }
  return keep;
}

void WritePhylogeny(const std::vector<TreeNode>& nodes, TreeFormat format, bool forest, std::ostream& out) {
  switch (format) {
    case TreeFormat::alife:
      out << "id,ancestor_list,origin_time,name,length,parent_name,mutations,positional_differences\n";
      for (size_t i = 0; i < nodes.size(); ++i) {
        const TreeNode& n = nodes[i];
        const auto number = [](const std::optional<int32_t>& value) { return value ? std::to_string(*value) : ""; };
        out << i << "," << (n.parent ? "[" + std::to_string(*n.parent) + "]" : "[none]") << "," << n.originCycle << ","
            << common::CsvField(n.name) << "," << n.length << "," << common::CsvField(n.parentName) << ","
            << number(n.mutations) << "," << number(n.positionalDifferences) << "\n";
      }
      break;
    case TreeFormat::newick: WriteNewick(nodes, forest, out); break;
    case TreeFormat::dot:
      out << "digraph phylogeny {\n  node [shape=box];\n";
      for (const TreeNode& n : nodes) {
        const std::string origin = n.banked ? "cycle " + std::to_string(n.originCycle) : "ancestor";
        out << "  " << DotId(n.name) << " [label=\"" << DotEscaped(n.name) << "\\n"
            << origin << ", " << n.length << " words\"];\n";
      }
      for (const TreeNode& n : nodes) {
        if (!n.parent) continue;
        out << "  " << DotId(nodes[*n.parent].name) << " -> " << DotId(n.name);
        if (n.mutations) out << " [label=\"" << *n.mutations << "\"]";
        out << ";\n";
      }
      out << "}\n";
      break;
  }
}

std::vector<std::string> PhylogenyWarnings(const std::vector<TreeNode>& nodes, TreeFormat format,
                                           const std::string& bank) {
  // Above this a drawing of the whole tree is too wide to read, whatever the layout does.
  constexpr size_t legibleDotNodes = 500;
  std::vector<std::string> warnings;
  if (format == TreeFormat::dot && nodes.size() > legibleDotNodes) {
    warnings.push_back(bank + ": " + std::to_string(nodes.size()) +
                       " genotypes are more than a drawing can show legibly; --prune N --abundance FILE keeps the "
                       "genotypes that reached N live cells, --clade NAME one subtree");
  }
  if (format == TreeFormat::newick) {
    std::vector<std::string> unknown;
    for (const TreeNode& n : nodes) {
      if (!n.parent || n.mutations) continue;
      const std::string& parent = nodes[*n.parent].name;
      if (std::find(unknown.begin(), unknown.end(), parent) == unknown.end()) unknown.push_back(parent);
    }
    for (const std::string& name : unknown) {
      warnings.push_back(bank + ": the genome of " + name +
                         " is not known, so its children's branch lengths are the least they can be, the "
                         "difference of the lengths (--ancestor gives it)");
    }
  }
  return warnings;
}

}  // namespace poolsim::poollab
