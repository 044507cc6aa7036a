#include "tools/poollab/phylogeny.h"

#include <algorithm>

#include "common/text_formats.h"
#include "genomes/genotype_name.h"
#include "genomes/mnemonics.h"

namespace poolsim::poollab {
namespace {

// A parent is earlier than its children in every order the output uses.
bool BankedEarlier(const TreeNode& a, const TreeNode& b) {
  if (a.banked != b.banked) return !a.banked;
  if (a.originCycle != b.originCycle) return a.originCycle < b.originCycle;
  return a.name < b.name;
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
  if (nodes[n].parent && nodes[n].mutations) out << ":" << *nodes[n].mutations;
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
        node.mutations = WordsThatDiffer(*genomeOf[n], *genomeOf[*parentOf[n]]);
      }
    }
    nodes.push_back(node);
  }
  return tree;
}

void WritePhylogeny(const std::vector<TreeNode>& nodes, TreeFormat format, std::ostream& out) {
  switch (format) {
    case TreeFormat::alife:
      out << "id,ancestor_list,origin_time,name,length,parent_name,mutations\n";
      for (size_t i = 0; i < nodes.size(); ++i) {
        const TreeNode& n = nodes[i];
        out << i << "," << (n.parent ? "[" + std::to_string(*n.parent) + "]" : "[none]") << "," << n.originCycle << ","
            << common::CsvField(n.name) << "," << n.length << "," << common::CsvField(n.parentName) << ","
            << (n.mutations ? std::to_string(*n.mutations) : "") << "\n";
      }
      break;
    case TreeFormat::newick: {
      std::vector<std::vector<size_t>> children(nodes.size());
      for (size_t i = 0; i < nodes.size(); ++i) {
        if (nodes[i].parent) children[*nodes[i].parent].push_back(i);
      }
      for (size_t i = 0; i < nodes.size(); ++i) {
        if (nodes[i].parent) continue;
        WriteNewickNode(nodes, children, i, out);
        out << ";\n";
      }
      break;
    }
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

}  // namespace poolsim::poollab
