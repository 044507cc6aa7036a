// poollab show: a genome in readable form, one line per word, or as genome text that poolsim loads.
#pragma once

#include <ostream>
#include <vector>

#include "tools/poollab/genome_source.h"

namespace poolsim::poollab {

// Each genome: a title, the fields of its genotype header or cell record, then offset, word in hex
// and mnemonic, one line per word.
void WriteListing(const std::vector<Genome>& genomes, std::ostream& out);
// Each genome as a JSON object in one array, for programs: argument, kind ("genomeText",
// "genotypeFile" or "savedCell"), name, bankName (a bank's genotype file: the name its file gives),
// length, words (numbers), mnemonics, the header of a genotype
// file and the record of a saved cell (null for the others).
void WriteGenomesJson(const std::vector<Genome>& genomes, std::ostream& out);
// Only the mnemonics, one a line: a genome text file. Several genomes are parted by a remark line
// naming each, which the loader skips.
void WriteGenomeText(const std::vector<Genome>& genomes, std::ostream& out);

}  // namespace poolsim::poollab
