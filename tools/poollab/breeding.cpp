// The test of a genome: the lab run of it alone (fresh, or as a saved cell was saved), beside the
// host when there is one, and injected into a saved pool when asked, each watched at every
// division of the genome's line. A daughter that reads as the genome, mnemonic for mnemonic, is an
// exact copy; the verdict rests on whether one is made, and names the set-up that made one.
#include "tools/poollab/breeding.h"

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "common/text_formats.h"
#include "tools/poollab/lab_world.h"

namespace poolsim::poollab {
namespace {

class BreedingWatch : public LabObserver {
 public:
  explicit BreedingWatch(BreedingRecord& record) : record_(record) {}

  void Event(LabRun& run, const engine::CellEvent& event) override {
    if (event.kind != engine::CellEventKind::divisionExact && event.kind != engine::CellEventKind::divisionNewStrain) {
      return;
    }
    if (!run.OfGenome(event.slot)) return;
    const int32_t cycle = run.CyclesRun();
    record_.divides = true;
    if (!record_.firstDivision) record_.firstDivision = cycle;
    ++record_.daughterLengths[run.world().cells[event.daughterSlot].length];
    if (!run.OrganismOf(event.daughterSlot).identical) return;
    record_.breedsTrue = true;
    ++record_.exactCopies;
    if (!record_.firstExactCopy) record_.firstExactCopy = cycle;
    const Organism& mother = run.OrganismOf(event.slot);
    // The SPAWN that is making the copy is counted once it has been executed. A cell started
    // mid-life has not counted its gestation from the start.
    if (!record_.gestation && mother.identical && mother.fromBirth) record_.gestation = mother.instructions + 1;
  }

  void AfterInstruction(LabRun& run, uint16_t slot) override {
    if (run.OfGenome(slot)) ++record_.lineInstructions;
  }

 private:
  BreedingRecord& record_;
};

BreedingRecord Watch(LabRun& run, int32_t cycles) {
  BreedingRecord record;
  record.planted = run.planted();
  BreedingWatch watch(record);
  run.Run(cycles, watch);
  engine::World& world = run.world();
  record.cycles = run.CyclesRun();
  for (uint16_t slot = 1; slot <= engine::slotCount; ++slot) {
    if (world.cells[slot].alive == 0) continue;
    if (!run.OfGenome(slot)) {
      if (run.TagOf(slot) != 0) ++record.aliveResidents;
      continue;
    }
    ++record.aliveLine;
    if (SameGenome(run.WordsOf(slot), run.genome())) ++record.aliveExact;
  }
  return record;
}

BreedingRecord RunOnce(const Genome& genome, const Genome* host, int32_t cycles, bool asSaved) {
  const std::vector<uint16_t>* hostWords = host != nullptr ? &host->words : nullptr;
  BreedingRecord record;
  if (asSaved) {
    LabRun run(genome, hostWords);
    record = Watch(run, cycles);
  } else {
    LabRun run(genome.words, hostWords);
    record = Watch(run, cycles);
  }
  // Only an injection into a saved pool plants copies among residents.
  record.planted = 0;
  return record;
}

std::string Share(double share) {
  char text[16];
  std::snprintf(text, sizeof text, "%.1f%%", 100.0 * share);
  return text;
}

std::string Rate(double rate) {
  char text[32];
  std::snprintf(text, sizeof text, "%.4g", rate);
  return text;
}

// The shortest text that reads back as the same double: rates are ratios of counts, never
// infinite or NaN.
std::string JsonDouble(double value) {
  char text[32];
  for (int digits = 1; digits <= 17; ++digits) {
    std::snprintf(text, sizeof text, "%.*g", digits, value);
    if (std::strtod(text, nullptr) == value) break;
  }
  return text;
}

template <typename Number>
std::string JsonNumber(const std::optional<Number>& value) {
  return value ? std::to_string(*value) : "null";
}

void WriteRecordText(const std::string& title, const BreedingRecord& r, std::ostream& out) {
  const auto yes = [](bool b) { return b ? "yes" : "no"; };
  out << title << ", " << r.cycles << " cycles:\n";
  out << "  divides           " << yes(r.divides) << "\n";
  out << "  breeds true       " << yes(r.breedsTrue) << "\n";
  out << "  first division    " << (r.firstDivision ? "cycle " + std::to_string(*r.firstDivision) : "none") << "\n";
  out << "  first exact copy  " << (r.firstExactCopy ? "cycle " + std::to_string(*r.firstExactCopy) : "none") << "\n";
  out << "  gestation         "
      << (r.gestation ? std::to_string(*r.gestation) + " instructions per exact copy" : "none") << "\n";
  out << "  exact copies      " << r.exactCopies << " made, " << r.aliveExact << " alive at the end (" << r.aliveLine
      << " cells of its line)\n";
  out << "  replication rate  " << Rate(r.CopiesPerThousandInstructions()) << " exact copies per 1000 instructions, "
      << Rate(r.CopiesPerCycle()) << " per cycle (" << r.lineInstructions << " instructions by its line)\n";
  if (r.planted != 0) {
    const int32_t cells = r.aliveLine + r.aliveResidents;
    out << "  share of the pool " << r.aliveLine << " of " << cells << " live cells (" << Share(r.LineShare())
        << "), the residents " << r.aliveResidents << " (" << Share(cells != 0 ? 1.0 - r.LineShare() : 0.0) << ")\n";
  }
  out << "  daughter lengths  ";
  if (r.daughterLengths.empty()) out << "none";
  bool first = true;
  for (const auto& [length, count] : r.daughterLengths) {
    out << (first ? "" : ", ") << length << " words x" << count;
    first = false;
  }
  out << "\n";
}

void WriteRecordJson(const BreedingRecord& r, std::ostream& out) {
  out << "{\"cycles\":" << r.cycles << ",\"divides\":" << (r.divides ? "true" : "false")
      << ",\"breedsTrue\":" << (r.breedsTrue ? "true" : "false")
      << ",\"firstDivisionCycle\":" << JsonNumber(r.firstDivision)
      << ",\"firstExactCopyCycle\":" << JsonNumber(r.firstExactCopy) << ",\"gestation\":" << JsonNumber(r.gestation)
      << ",\"exactCopies\":" << r.exactCopies << ",\"aliveExact\":" << r.aliveExact << ",\"aliveLine\":" << r.aliveLine
      << ",\"daughterLengths\":{";
  bool first = true;
  for (const auto& [length, count] : r.daughterLengths) {
    out << (first ? "" : ",") << "\"" << length << "\":" << count;
    first = false;
  }
  out << "},\"lineInstructions\":" << r.lineInstructions
      << ",\"copiesPerThousandInstructions\":" << JsonDouble(r.CopiesPerThousandInstructions())
      << ",\"copiesPerCycle\":" << JsonDouble(r.CopiesPerCycle());
  if (r.planted != 0) {
    out << ",\"planted\":" << r.planted << ",\"aliveResidents\":" << r.aliveResidents
        << ",\"lineShare\":" << JsonDouble(r.LineShare());
  }
  out << "}";
}

}  // namespace

double BreedingRecord::CopiesPerThousandInstructions() const {
  return lineInstructions != 0 ? 1000.0 * static_cast<double>(exactCopies) / static_cast<double>(lineInstructions)
                               : 0.0;
}

double BreedingRecord::CopiesPerCycle() const { return cycles != 0 ? static_cast<double>(exactCopies) / cycles : 0.0; }

double BreedingRecord::LineShare() const {
  const int32_t cells = aliveLine + aliveResidents;
  return cells != 0 ? static_cast<double>(aliveLine) / cells : 0.0;
}

BreedingVerdict TestGenome(const Genome& genome, const Genome* host, int32_t cycles, const TestSetup& setup) {
  BreedingVerdict verdict;
  verdict.asSaved = setup.asSaved && genome.kind == SourceKind::savedCell;
  verdict.alone = RunOnce(genome, nullptr, cycles, verdict.asSaved);
  if (host != nullptr) verdict.withHost = RunOnce(genome, host, cycles, verdict.asSaved);
  if (setup.pool != nullptr) {
    verdict.poolBase = setup.poolBase;
    LabRun run(genome, std::make_unique<engine::World>(*setup.pool), setup.copies);
    verdict.inPool = Watch(run, cycles);
  }
  const std::string alone = verdict.asSaved ? "as saved" : "alone";
  if (verdict.alone.breedsTrue) {
    verdict.verdict = "replicator";
    verdict.setup = alone;
  } else if (verdict.withHost && verdict.withHost->breedsTrue) {
    verdict.verdict = "parasite";
    verdict.setup = "beside the host";
  } else if (verdict.inPool && verdict.inPool->breedsTrue) {
    verdict.verdict = "replicator";
    verdict.setup = "in " + setup.poolBase;
  } else {
    verdict.verdict = "sterile";
    verdict.setup = alone;
  }
  return verdict;
}

void WriteVerdictText(const Genome& genome, const Genome* host, const BreedingVerdict& verdict, std::ostream& out) {
  out << "genome   " << genome.argument << " (" << genome.name << ", " << genome.words.size() << " words)\n";
  if (host != nullptr)
    out << "host     " << host->argument << " (" << host->name << ", " << host->words.size() << " words)\n";
  out << "verdict  " << verdict.verdict << " (" << verdict.setup << ")\n";
  if (genome.kind == SourceKind::genotypeFile) out << "banked   at cycle " << genome.header.cycle << "\n";
  WriteRecordText(verdict.asSaved ? "alone, as saved" : "alone", verdict.alone, out);
  if (verdict.withHost)
    WriteRecordText(verdict.asSaved ? "beside the host, as saved" : "beside the host", *verdict.withHost, out);
  if (verdict.inPool) {
    WriteRecordText("in " + verdict.poolBase + ", " + std::to_string(verdict.inPool->planted) +
                        " copies injected among its residents",
                    *verdict.inPool, out);
  }
}

void WriteVerdictJson(const Genome& genome, const Genome* host, const BreedingVerdict& verdict, std::ostream& out) {
  out << "{\"genome\":" << common::JsonString(genome.argument) << ",\"name\":" << common::JsonString(genome.name)
      << ",\"length\":" << genome.words.size()
      << ",\"host\":" << (host != nullptr ? common::JsonString(host->argument) : "null")
      << ",\"verdict\":" << common::JsonString(verdict.verdict) << ",\"alone\":";
  WriteRecordJson(verdict.alone, out);
  out << ",\"withHost\":";
  if (verdict.withHost) {
    WriteRecordJson(*verdict.withHost, out);
  } else {
    out << "null";
  }
  out << ",\"setup\":" << common::JsonString(verdict.setup) << ",\"asSaved\":" << (verdict.asSaved ? "true" : "false")
      << ",\"bankedCycle\":"
      << (genome.kind == SourceKind::genotypeFile ? std::to_string(genome.header.cycle) : std::string("null"))
      << ",\"pool\":" << (verdict.inPool ? common::JsonString(verdict.poolBase) : "null") << ",\"inPool\":";
  if (verdict.inPool) {
    WriteRecordJson(*verdict.inPool, out);
  } else {
    out << "null";
  }
  out << "}\n";
}

}  // namespace poolsim::poollab
