#include "tools/poollab/lineage.h"

#include <cstdio>
#include <set>
#include <sstream>

#include "common/text_formats.h"
#include "genomes/genotype_name.h"
#include "genomes/mnemonics.h"

namespace poolsim::poollab {
namespace {

// What stands in the edit column where there is no edit to show.
std::string EditColumn(const Lineage& lineage, size_t i) {
  const LineageStep& step = lineage.steps[i];
  if (step.edits) return EditText(*step.edits);
  if (i > 0) {
    // Only a loaded ancestor, the first step, can lack its genome.
    return "? (the genome of " + lineage.steps[i - 1].genome.name + " is not known; --ancestor gives it)";
  }
  if (!step.banked) return "loaded ancestor";
  if (lineage.ringAt) return "root (its parent names lead round in a ring)";
  if (step.genome.header.parent.empty()) return "root";
  return "root (its parent " + step.genome.header.parent + " is not in the bank)";
}

std::string Right(const std::string& text, size_t width) {
  return text.size() >= width ? text : std::string(width - text.size(), ' ') + text;
}

std::string Left(std::string text, size_t width) {
  if (text.size() < width) text.resize(width, ' ');
  return text;
}

int32_t StepLength(const LineageStep& step) {
  return step.genomeKnown ? static_cast<int32_t>(step.genome.words.size()) : genomes::LengthOfName(step.genome.name);
}

std::string MutationsColumn(const LineageStep& step) { return step.edits ? std::to_string(step.edits->size()) : "-"; }

std::string VerdictColumn(const LineageStep& step) { return step.verdict ? step.verdict->verdict : "-"; }

// Exact copies per 1000 instructions of its line, from the run that gave the verdict: a parasite's
// beside the host, any other's alone.
std::string RateColumn(const LineageStep& step) {
  if (!step.verdict) return "-";
  const BreedingVerdict& v = *step.verdict;
  const BreedingRecord& run = v.verdict == "parasite" && v.withHost ? *v.withHost : v.alone;
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", run.CopiesPerThousandInstructions());
  return text;
}

bool Tested(const Lineage& lineage) {
  for (const LineageStep& step : lineage.steps) {
    if (step.verdict) return true;
  }
  return false;
}

std::string EditJson(const WordEdit& edit) {
  const char* kind = edit.kind == EditKind::substitution ? "substitution"
                     : edit.kind == EditKind::deletion   ? "deletion"
                                                         : "insertion";
  std::string json = "{\"kind\":\"" + std::string(kind) + "\",\"offset\":" + std::to_string(edit.offset);
  if (edit.kind != EditKind::insertion)
    json += ",\"from\":" + common::JsonString(genomes::MnemonicOfWord(edit.parentWord));
  if (edit.kind != EditKind::deletion) json += ",\"to\":" + common::JsonString(genomes::MnemonicOfWord(edit.childWord));
  return json + "}";
}

}  // namespace

Lineage TraceLineage(const std::string& bankDirectory, const std::vector<BankedGenotype>& bank,
                     const std::map<std::string, Genome>& ancestors, const std::string& name) {
  Lineage lineage;
  lineage.bank = bankDirectory;
  lineage.name = name;
  std::map<std::string, const BankedGenotype*> byName;
  for (const BankedGenotype& genotype : bank) byName.emplace(genotype.name, &genotype);
  if (!byName.contains(name)) {
    lineage.failure = LabFailure{
        bankDirectory + ": holds no genotype " + name + " (no file " +
        (genomes::IsGenotypeName(name) ? genomes::GenotypePath(bankDirectory, name) : std::string("of that name")) +
        ")"};
    return lineage;
  }

  std::vector<LineageStep> upward;
  std::set<std::string> seen;
  for (auto at = byName.find(name); at != byName.end(); at = byName.find(at->second->header.parent)) {
    const BankedGenotype& genotype = *at->second;
    LineageStep step;
    step.genome.argument = genotype.path;
    step.genome.kind = SourceKind::genotypeFile;
    step.genome.words = genotype.words;
    step.genome.name = genotype.name;
    step.genome.header = genotype.header;
    upward.push_back(std::move(step));
    seen.insert(genotype.name);
    if (seen.contains(genotype.header.parent)) {
      lineage.ringAt = genotype.name;
      break;
    }
  }
  const std::string& rootParent = upward.back().genome.header.parent;
  if (!lineage.ringAt && genomes::IsAncestorName(rootParent)) {
    LineageStep ancestor;
    ancestor.banked = false;
    const auto known = ancestors.find(rootParent);
    if (known != ancestors.end()) {
      ancestor.genome = known->second;
    } else {
      ancestor.genome.name = rootParent;
      ancestor.genome.argument = rootParent;
      ancestor.genome.words.clear();
      ancestor.genomeKnown = false;
    }
    ancestor.genome.name = rootParent;
    upward.push_back(std::move(ancestor));
  }

  lineage.steps.assign(std::make_move_iterator(upward.rbegin()), std::make_move_iterator(upward.rend()));
  for (size_t i = 1; i < lineage.steps.size(); ++i) {
    const LineageStep& parent = lineage.steps[i - 1];
    LineageStep& child = lineage.steps[i];
    if (parent.genomeKnown && child.genomeKnown) child.edits = AlignGenomes(parent.genome.words, child.genome.words);
  }
  return lineage;
}

void TestLineage(Lineage& lineage, const Genome* host, int32_t cycles) {
  if (host != nullptr) lineage.host = *host;
  for (LineageStep& step : lineage.steps) {
    if (step.genomeKnown) step.verdict = TestGenome(step.genome, host, cycles);
  }
}

void WriteLineageText(const Lineage& lineage, std::ostream& out) {
  const bool tested = Tested(lineage);
  out << "line of descent of " << lineage.name << " in " << lineage.bank << ": " << lineage.steps.size()
      << " genotypes from " << lineage.steps.front().genome.name << "\n";
  out << "genotype      cycle length mutations " << (tested ? "verdict    rate/1000 " : "") << "edit from the parent\n";
  for (size_t i = 0; i < lineage.steps.size(); ++i) {
    const LineageStep& step = lineage.steps[i];
    const int32_t length = StepLength(step);
    out << Left(step.genome.name, 8) << " " << Right(std::to_string(step.banked ? step.genome.header.cycle : 0), 10)
        << " " << Right(std::to_string(length), 6) << " " << Right(MutationsColumn(step), 9) << " "
        << (tested ? Left(VerdictColumn(step), 10) + " " + Right(RateColumn(step), 9) + " " : "")
        << EditColumn(lineage, i) << "\n";
  }
}

void WriteLineageJson(const Lineage& lineage, std::ostream& out) {
  out << "{\"bank\":" << common::JsonString(lineage.bank) << ",\"genotype\":" << common::JsonString(lineage.name)
      << ",\"lineage\":[";
  for (size_t i = 0; i < lineage.steps.size(); ++i) {
    const LineageStep& step = lineage.steps[i];
    const int32_t length = StepLength(step);
    out << (i > 0 ? "," : "") << "{\"name\":" << common::JsonString(step.genome.name)
        << ",\"banked\":" << (step.banked ? "true" : "false")
        << ",\"cycle\":" << (step.banked ? step.genome.header.cycle : 0) << ",\"length\":" << length
        << ",\"parent\":" << (step.banked ? common::JsonString(step.genome.header.parent) : "null")
        << ",\"mutations\":" << (step.edits ? std::to_string(step.edits->size()) : "null") << ",\"edits\":";
    if (step.edits) {
      out << "[";
      for (size_t e = 0; e < step.edits->size(); ++e) out << (e > 0 ? "," : "") << EditJson((*step.edits)[e]);
      out << "]";
    } else {
      out << "null";
    }
    if (step.verdict) {
      // The object `poollab test --json` prints, so that a script reads both alike.
      std::ostringstream test;
      WriteVerdictJson(step.genome, lineage.host ? &*lineage.host : nullptr, *step.verdict, test);
      std::string object = test.str();
      while (!object.empty() && (object.back() == '\n' || object.back() == '\r')) object.pop_back();
      out << ",\"test\":" << object;
    }
    out << "}";
  }
  out << "]}\n";
}

void WriteLineageCsv(const Lineage& lineage, std::ostream& out) {
  const bool tested = Tested(lineage);
  out << "name,cycle,length,parent,mutations,edit" << (tested ? ",verdict,copies_per_1000_instructions" : "") << "\n";
  for (size_t i = 0; i < lineage.steps.size(); ++i) {
    const LineageStep& step = lineage.steps[i];
    const int32_t length = StepLength(step);
    out << common::CsvField(step.genome.name) << "," << (step.banked ? step.genome.header.cycle : 0) << "," << length
        << "," << common::CsvField(step.banked ? step.genome.header.parent : "") << ","
        << (step.edits ? std::to_string(step.edits->size()) : "") << ","
        << common::CsvField(step.edits ? EditText(*step.edits) : "")
        << (tested ? "," + VerdictColumn(step) + "," + (step.verdict ? RateColumn(step) : "") : "") << "\n";
  }
}

}  // namespace poolsim::poollab
