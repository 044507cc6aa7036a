#include "tools/poollab/genome_edit.h"

#include <algorithm>

#include "genomes/mnemonics.h"

namespace poolsim::poollab {

std::vector<WordEdit> AlignGenomes(const std::vector<uint16_t>& parent, const std::vector<uint16_t>& child) {
  const auto same = [&](size_t i, size_t j) {
    return genomes::CanonicalWord(parent[i]) == genomes::CanonicalWord(child[j]);
  };
  // Mutations are mostly local, so the words the two share at both ends are set aside first: the
  // table then spans only the stretch that differs, not the product of the two lengths.
  size_t head = 0;
  while (head < parent.size() && head < child.size() && same(head, head)) ++head;
  size_t tail = 0;
  while (tail < parent.size() - head && tail < child.size() - head &&
         same(parent.size() - 1 - tail, child.size() - 1 - tail)) {
    ++tail;
  }
  const size_t n = parent.size() - head - tail;
  const size_t m = child.size() - head - tail;

  // cost[i][j]: edits from the parent's core from word i on to the child's from word j on. Filled
  // from the ends so that the walk below goes forward and can prefer keeping a word at each step.
  // A genome is shorter than the pool, so every cost fits 16 bits.
  const size_t width = m + 1;
  std::vector<uint16_t> cost((n + 1) * width);
  const auto at = [&](size_t i, size_t j) -> uint16_t& { return cost[i * width + j]; };
  for (size_t i = 0; i <= n; ++i) at(i, m) = static_cast<uint16_t>(n - i);
  for (size_t j = 0; j <= m; ++j) at(n, j) = static_cast<uint16_t>(m - j);
  for (size_t i = n; i-- > 0;) {
    for (size_t j = m; j-- > 0;) {
      const uint16_t diagonal = at(i + 1, j + 1) + (same(head + i, head + j) ? 0 : 1);
      at(i, j) = std::min({diagonal, static_cast<uint16_t>(at(i + 1, j) + 1), static_cast<uint16_t>(at(i, j + 1) + 1)});
    }
  }

  std::vector<WordEdit> edits;
  size_t i = 0;
  size_t j = 0;
  while (i < n || j < m) {
    const auto offset = static_cast<int32_t>(head + i);
    if (i < n && j < m && at(i, j) == at(i + 1, j + 1) + (same(head + i, head + j) ? 0 : 1)) {
      if (!same(head + i, head + j)) {
        edits.push_back({EditKind::substitution, offset, parent[head + i], child[head + j]});
      }
      ++i;
      ++j;
    } else if (i < n && at(i, j) == at(i + 1, j) + 1) {
      edits.push_back({EditKind::deletion, offset, parent[head + i], 0});
      ++i;
    } else {
      edits.push_back({EditKind::insertion, offset, 0, child[head + j]});
      ++j;
    }
  }
  return edits;
}

int32_t EditDistance(const std::vector<uint16_t>& parent, const std::vector<uint16_t>& child) {
  return static_cast<int32_t>(AlignGenomes(parent, child).size());
}

std::string EditText(const std::vector<WordEdit>& edits) {
  if (edits.empty()) return "-";
  std::string text;
  for (const WordEdit& edit : edits) {
    if (!text.empty()) text += "; ";
    const std::string offset = std::to_string(edit.offset);
    switch (edit.kind) {
      case EditKind::substitution:
        text +=
            offset + ": " + genomes::MnemonicOfWord(edit.parentWord) + " -> " + genomes::MnemonicOfWord(edit.childWord);
        break;
      case EditKind::deletion: text += "del " + offset + " " + genomes::MnemonicOfWord(edit.parentWord); break;
      case EditKind::insertion: text += "ins " + offset + " " + genomes::MnemonicOfWord(edit.childWord); break;
    }
  }
  return text;
}

}  // namespace poolsim::poollab
