// Genotype names and where the gene bank keeps them. A genotype is named by its length, four
// digits, and a three-letter code counted per length from AAA: 0023AAB. The bank keeps it in the
// length directory G0023, in the file G0023.AAB. An ancestor loaded from a genome file has no file
// and is named by its length and dashes, 0023---.
//
// Shared with bankreport, which links nothing of the engine: only text in, text out.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace poolsim::genomes {

// The length part of every name: at least four digits, 0023.
std::string LengthDigits(int32_t length);
// "0023---".
std::string AncestorName(int32_t length);
// Ends in the dashes of an ancestor name, as the parent of a loaded ancestor's first offspring does.
bool IsAncestorName(const std::string& name);
// The number the leading digits of the name's first four characters make, 0 for none.
int32_t LengthOfName(const std::string& name);
// Four digits and three capital letters, as banking names a genotype.
bool IsGenotypeName(const std::string& name);

// "G0023": the directory of a bank that holds the genotypes of a length.
std::string LengthDirectoryName(int32_t length);
// "BANK/G0023".
std::string LengthDirectoryPath(const std::string& bank, int32_t length);
// "G0023.": what the names of a length directory's genotype files begin with.
std::string GenotypeFilePrefix(int32_t length);
// "BANK/G0023/G0023.AAB" for the IsGenotypeName name 0023AAB.
std::string GenotypePath(const std::string& bank, const std::string& name);
// The name a genotype file of a length directory gives a cell: the length digits and the file's
// extension as it stands, 0023AAB for G0023.AAB.
std::string GenotypeNameOfFile(int32_t length, const std::string& fileName);

// The length of a length directory's name, G and four digits; none for any other name.
std::optional<int32_t> LengthOfDirectoryName(const std::string& name);
// The length of a name that reads as a genotype file's, G, four digits and a dot: G0023.AAA.
std::optional<int32_t> LengthOfGenotypeFileName(const std::string& fileName);
// A file name as banking writes it into the length directory: the directory's name, a dot and
// three capital letters. Anything else there, such as an editor's backup G0023.AAB~, is none.
bool IsGenotypeFileName(const std::string& fileName, int32_t length);

// The code of the text's first three characters (trimmed, upper-cased), A = 0 ... Z = 25, in
// signed 16-bit arithmetic; other characters give other, possibly negative, numbers.
int16_t GenotypeCode(const std::string& text);
// The three capital letters of a code 0..17575.
std::string GenotypeLetters(int16_t code);
// The code of a genotype file's extension, as the next free code of its length is counted.
int16_t CodeOfGenotypeFile(const std::string& fileName);

}  // namespace poolsim::genomes
