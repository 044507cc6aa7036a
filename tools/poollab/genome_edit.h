// How a genome differs from its parent's, as the fewest word edits that turn the parent's into it
// (the Levenshtein distance over instruction words). Words compare as mnemonics do, so two words
// that read alike are one word, whatever their unused register bits hold. A deletion of a few words
// is a few edits, where a count position by position would count every word after it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace poolsim::poollab {

enum class EditKind { substitution, insertion, deletion };

struct WordEdit {
  EditKind kind = EditKind::substitution;
  // In the parent's genome: the word changed or deleted, or the word an insertion goes before
  // (the parent's length for words added at the end).
  int32_t offset = 0;
  uint16_t parentWord = 0;  // of a substitution or a deletion
  uint16_t childWord = 0;   // of a substitution or an insertion
};

// The edits in the order of their offsets, insertions before the parent word they precede. Among
// alignments of equal cost the one that keeps words in place longest is taken, so that an edit
// stands where a reader comparing the two listings from the start would put it.
std::vector<WordEdit> AlignGenomes(const std::vector<uint16_t>& parent, const std::vector<uint16_t>& child);

// The number of edits AlignGenomes gives: the edit distance.
int32_t EditDistance(const std::vector<uint16_t>& parent, const std::vector<uint16_t>& child);

// "12: INC_AX -> DEC_AX; del 17 MOV_AX_CX; ins 20 NOP_0", or "-" for none.
std::string EditText(const std::vector<WordEdit>& edits);

}  // namespace poolsim::poollab
