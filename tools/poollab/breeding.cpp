// The test of a genome: the lab run of it alone, and beside the host when there is one, each
// watched at every division of the genome's line. A daughter that reads as the genome, mnemonic for
// mnemonic, is an exact copy; the verdict rests on whether one is made.
#include "tools/poollab/breeding.h"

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
    const int32_t cycle = run.world().counters.cycleCount;
    record_.divides = true;
    if (!record_.firstDivision) record_.firstDivision = cycle;
    ++record_.daughterLengths[run.world().cells[event.daughterSlot].length];
    if (!run.OrganismOf(event.daughterSlot).identical) return;
    record_.breedsTrue = true;
    ++record_.exactCopies;
    if (!record_.firstExactCopy) record_.firstExactCopy = cycle;
    const Organism& mother = run.OrganismOf(event.slot);
    // The SPAWN that is making the copy is counted once it has been executed.
    if (!record_.gestation && mother.identical) record_.gestation = mother.instructions + 1;
  }

 private:
  BreedingRecord& record_;
};

BreedingRecord RunOnce(const Genome& genome, const Genome* host, int32_t cycles) {
  BreedingRecord record;
  LabRun run(genome.words, host != nullptr ? &host->words : nullptr);
  BreedingWatch watch(record);
  run.Run(cycles, watch);
  engine::World& world = run.world();
  record.cycles = world.counters.cycleCount;
  for (uint16_t slot = 1; slot <= engine::slotCount; ++slot) {
    if (world.cells[slot].alive == 0 || !run.OfGenome(slot)) continue;
    ++record.aliveLine;
    if (SameGenome(run.WordsOf(slot), genome.words)) ++record.aliveExact;
  }
  return record;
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
  out << "}}";
}

}  // namespace

BreedingVerdict TestGenome(const Genome& genome, const Genome* host, int32_t cycles) {
  BreedingVerdict verdict;
  verdict.alone = RunOnce(genome, nullptr, cycles);
  if (host != nullptr) verdict.withHost = RunOnce(genome, host, cycles);
  if (verdict.alone.breedsTrue) {
    verdict.verdict = "replicator";
  } else if (verdict.withHost && verdict.withHost->breedsTrue) {
    verdict.verdict = "parasite";
  } else {
    verdict.verdict = "sterile";
  }
  return verdict;
}

void WriteVerdictText(const Genome& genome, const Genome* host, const BreedingVerdict& verdict, std::ostream& out) {
  out << "genome   " << genome.argument << " (" << genome.name << ", " << genome.words.size() << " words)\n";
  if (host != nullptr)
    out << "host     " << host->argument << " (" << host->name << ", " << host->words.size() << " words)\n";
  out << "verdict  " << verdict.verdict << "\n";
  WriteRecordText("alone", verdict.alone, out);
  if (verdict.withHost) WriteRecordText("beside the host", *verdict.withHost, out);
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
  out << "}\n";
}

}  // namespace poolsim::poollab
