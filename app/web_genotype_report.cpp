#include "app/web_genotype_report.h"

#include <optional>
#include <sstream>
#include <vector>

#include "common/json_writer.h"
#include "common/text.h"
#include "tools/poollab/breeding.h"
#include "tools/poollab/genome_source.h"
#include "tools/poollab/lab_world.h"
#include "tools/poollab/show.h"

namespace poolsim::app {
namespace {

// The bank's file when it can be read (the listing then has the header's fields, as poollab show
// prints them for that file), else the words the census found.
poollab::Genome GenomeOf(const ui::LeadingGenotype& genotype) {
  if (!genotype.bankPath.empty()) {
    poollab::GenomeRead read = poollab::ReadGenome(genotype.bankPath);
    if (read.genome) return std::move(*read.genome);
  }
  poollab::Genome genome;
  genome.argument = genotype.name;
  genome.kind = poollab::SourceKind::genomeText;
  genome.words = genotype.words;
  genome.name = common::ZeroPad(genotype.length, 4) + "---";
  return genome;
}

}  // namespace

std::string WebGenotypeReport(const ui::LeadingGenotype& genotype, const ui::LeadingGenotype* host) {
  const poollab::Genome genome = GenomeOf(genotype);
  std::optional<poollab::Genome> hostGenome;
  if (host != nullptr) {
    hostGenome = GenomeOf(*host);
    if (poollab::CheckFitsPool(genome, &*hostGenome)) hostGenome.reset();
  }
  std::ostringstream listing;
  poollab::WriteListing({genome}, listing);
  common::JsonWriter json;
  json.BeginObject().Name("type").String("genotype").Name("name").String(genotype.name);
  json.Name("listing").String(listing.str());
  if (poollab::CheckFitsPool(genome, nullptr)) {
    json.Name("verdict").Null().Name("setup").Null().Name("report").String("too long for a lab run").Name("host").Null();
    return json.EndObject().Text();
  }
  const poollab::Genome* hostPointer = hostGenome ? &*hostGenome : nullptr;
  const poollab::BreedingVerdict verdict = poollab::TestGenome(genome, hostPointer, webGenotypeTestCycles);
  std::ostringstream report;
  poollab::WriteVerdictText(genome, hostPointer, verdict, report);
  json.Name("verdict").String(verdict.verdict).Name("setup").String(verdict.setup);
  json.Name("report").String(report.str());
  json.Name("host");
  if (hostPointer != nullptr) {
    json.String(host->name);
  } else {
    json.Null();
  }
  return json.EndObject().Text();
}

}  // namespace poolsim::app
