// The organism lab and the gene bank for Python: poollab's own test, trace and family tree, handed
// over as the programs' records (the JSON of `poollab test --json`, the ALife table of `poollab
// phylogeny`) or as columns, which the package turns into dataclasses and pandas tables.
#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "genomes/genotype_name.h"
#include "genomes/mnemonics.h"
#include "python/bindings/bindings.h"
#include "tools/poollab/breeding.h"
#include "tools/poollab/genome_source.h"
#include "tools/poollab/lab_world.h"
#include "tools/poollab/phylogeny.h"
#include "tools/poollab/trace.h"

namespace poolsim::python {
namespace {

void CheckFits(const poollab::Genome& genome, const poollab::Genome* host) {
  if (const std::optional<poollab::LabFailure> failure = poollab::CheckFitsPool(genome, host)) {
    throw py::value_error(failure->message);
  }
}

void CheckCycles(int64_t cycles) {
  if (cycles < 1 || cycles > INT32_MAX) {
    throw py::value_error("cycles must be a whole number from 1 to 2147483647, not " + std::to_string(cycles));
  }
}

std::string TestJson(const poollab::Genome& genome, const poollab::Genome* host, int64_t cycles) {
  CheckCycles(cycles);
  CheckFits(genome, host);
  poollab::BreedingVerdict verdict;
  {
    py::gil_scoped_release released;
    verdict = poollab::TestGenome(genome, host, static_cast<int32_t>(cycles));
  }
  std::ostringstream json;
  poollab::WriteVerdictJson(genome, host, verdict, json);
  return json.str();
}

py::dict TraceColumns(const poollab::Genome& genome, const poollab::Genome* host, int64_t steps) {
  if (steps < 1) throw py::value_error("steps must be 1 or more, not " + std::to_string(steps));
  CheckFits(genome, host);
  std::vector<int32_t> cycle, offset, age;
  std::vector<uint16_t> slot, ip, word, foreignSlot;
  std::vector<int16_t> ax, bx, cx, dx, sp;
  std::vector<py::object> top;
  std::vector<std::string> mnemonic, events, foreignName;
  std::vector<bool> outside;
  poollab::TraceGenome(genome, host, steps, [&](const poollab::TraceStep& step) {
    cycle.push_back(step.cycle);
    slot.push_back(step.slot);
    ip.push_back(step.ip);
    offset.push_back(step.offset);
    word.push_back(step.word);
    mnemonic.push_back(genomes::MnemonicOfWord(step.word));
    ax.push_back(step.registers[0]);
    bx.push_back(step.registers[1]);
    cx.push_back(step.registers[2]);
    dx.push_back(step.registers[3]);
    sp.push_back(step.sp);
    top.push_back(step.top ? py::object(py::int_(*step.top)) : py::object(py::none()));
    age.push_back(step.age);
    events.push_back(step.events);
    outside.push_back(step.foreign.has_value());
    foreignSlot.push_back(step.foreign && !step.foreign->free ? step.foreign->slot : 0);
    foreignName.push_back(step.foreign && !step.foreign->free ? step.foreign->name : "");
  });
  const auto array = [](const auto& values) {
    using Value = typename std::decay_t<decltype(values)>::value_type;
    return py::array_t<Value>(static_cast<py::ssize_t>(values.size()), values.data());
  };
  py::dict columns;
  columns["cycle"] = array(cycle);
  columns["slot"] = array(slot);
  columns["ip"] = array(ip);
  columns["offset"] = array(offset);
  columns["word"] = array(word);
  columns["mnemonic"] = mnemonic;
  columns["ax"] = array(ax);
  columns["bx"] = array(bx);
  columns["cx"] = array(cx);
  columns["dx"] = array(dx);
  columns["sp"] = array(sp);
  columns["top"] = top;
  columns["age"] = array(age);
  columns["events"] = events;
  columns["outside"] = outside;
  columns["foreign_slot"] = array(foreignSlot);
  columns["foreign_name"] = foreignName;
  return columns;
}

poollab::BankRead ReadWholeBank(const std::string& bank) {
  poollab::BankRead read = poollab::ReadBank(bank);
  if (read.failure) RaiseLabFailure(*read.failure);
  return read;
}

// The bank's family tree as poollab phylogeny writes it in the ALife standard's columns.
std::string PhylogenyCsv(const std::string& bank, const std::vector<std::string>& ancestorFiles) {
  const poollab::BankRead read = ReadWholeBank(bank);
  if (read.genotypes.empty()) {
    throw FormatFault(bank + ": no genotype files (G0023/G0023.AAB) in the bank; is it the bank directory?");
  }
  std::map<std::string, std::vector<uint16_t>> ancestors;
  for (const std::string& file : ancestorFiles) {
    poollab::GenomeRead genome = poollab::ReadGenome(file);
    if (!genome.genome) RaiseLabFailure(genome.failure);
    ancestors[genomes::AncestorName(static_cast<int32_t>(genome.genome->words.size()))] = genome.genome->words;
  }
  const poollab::Phylogeny tree = poollab::BuildPhylogeny(read.genotypes, ancestors);
  std::vector<std::string> warnings;
  for (const std::vector<std::string>& ring : tree.rings) {
    warnings.push_back(bank + ": the parent names of " + ring.front() + " and " + std::to_string(ring.size() - 1) +
                       " more run in a ring; " + ring.front() + " stands as a root");
  }
  WarnAll(warnings);
  std::ostringstream csv;
  poollab::WritePhylogeny(tree.nodes, poollab::TreeFormat::alife, false, csv);
  return csv.str();
}

}  // namespace

void BindLab(py::module_& m) {
  m.def(
      "lab_test",
      [](const poollab::Genome& genome, const poollab::Genome* host, int64_t cycles) {
        return TestJson(genome, host, cycles);
      },
      py::arg("genome"), py::arg("host"), py::arg("cycles"), "poollab test --json of the genome, as its JSON text.");
  m.def(
      "lab_trace",
      [](const poollab::Genome& genome, const poollab::Genome* host, int64_t steps) {
        return TraceColumns(genome, host, steps);
      },
      py::arg("genome"), py::arg("host"), py::arg("steps"), "poollab trace of the genome, one entry per column.");
  m.def("bank_phylogeny", &PhylogenyCsv, py::arg("bank"), py::arg("ancestors"),
        "poollab phylogeny of the bank in the ALife standard's columns, as CSV text.");
  m.def(
      "bank_genotypes",
      [](const std::string& bank) {
        const poollab::BankRead read = ReadWholeBank(bank);
        std::vector<std::tuple<std::string, std::string, int64_t, std::string, int32_t>> genotypes;
        for (const poollab::BankedGenotype& genotype : read.genotypes) {
          genotypes.emplace_back(genotype.name, genotype.path, static_cast<int64_t>(genotype.words.size()),
                                 genotype.header.parent, genotype.header.cycle);
        }
        return genotypes;
      },
      py::arg("bank"),
      "Every genotype file of the bank, shortest first: (name, path, length, parent, banking cycle).");
  m.def(
      "genotype_path",
      [](const std::string& bank, const std::string& name) -> std::optional<std::string> {
        if (!genomes::IsGenotypeName(name)) return std::nullopt;
        return genomes::GenotypePath(bank, name);
      },
      py::arg("bank"), py::arg("name"),
      "Where the bank keeps the genotype of a bank name (0023AAB); None for another name.");
}

}  // namespace poolsim::python
