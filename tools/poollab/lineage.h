// poollab lineage: the line of descent of one genotype of a gene bank, from the root of its family
// tree down to it, each genotype with what changed from its parent, and optionally each tested as
// `poollab test` tests a genome. Where a genotype came from is read off the parent names of the
// genotype files, as the family tree reads them.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "tools/poollab/breeding.h"
#include "tools/poollab/genome_edit.h"
#include "tools/poollab/genome_source.h"

namespace poolsim::poollab {

struct LineageStep {
  Genome genome;       // words empty for a loaded ancestor whose genome was not given
  bool banked = true;  // false for a loaded ancestor, which has no file
  bool genomeKnown = true;
  // From the step before; none for the first step and where either genome is unknown.
  std::optional<std::vector<WordEdit>> edits;
  std::optional<BreedingVerdict> verdict;  // with --test, of a known genome
};

struct Lineage {
  std::string bank;
  std::string name;
  std::vector<LineageStep> steps;  // the root first, the genotype asked for last
  // The genotype whose parent name leads back into the line, which only files edited by hand make;
  // the line is shown from it.
  std::optional<std::string> ringAt;
  std::optional<Genome> host;  // of the tests
  std::optional<LabFailure> failure;
};

// ancestors: the genomes of loaded ancestors by their dashed name (0023---), as for the family tree.
Lineage TraceLineage(const std::string& bankDirectory, const std::vector<BankedGenotype>& bank,
                     const std::map<std::string, Genome>& ancestors, const std::string& name);

// Each step whose genome is known, through the test of `poollab test`.
void TestLineage(Lineage& lineage, const Genome* host, int32_t cycles);

void WriteLineageText(const Lineage& lineage, std::ostream& out);
void WriteLineageJson(const Lineage& lineage, std::ostream& out);
void WriteLineageCsv(const Lineage& lineage, std::ostream& out);

}  // namespace poolsim::poollab
