#include "tools/poollab/show.h"

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

#include "common/json_writer.h"
#include "engine/world.h"
#include "genomes/genotype_name.h"
#include "genomes/mnemonics.h"

namespace poolsim::poollab {
namespace {

std::string Hex4(uint16_t word) {
  char text[8];
  std::snprintf(text, sizeof text, "%04X", word);
  return text;
}

std::string Field(const std::string& label, const std::string& value) {
  std::string line = "  " + label;
  line.resize(16, ' ');
  return line + value + "\n";
}

std::string FlagsText(uint8_t flags) {
  std::string text;
  if ((flags & engine::flagMutant) != 0) text += " Mutant";
  if ((flags & engine::flagNewStrain) != 0) text += " NewStrain";
  if ((flags & engine::flagNamed) != 0) text += " Named";
  return text.empty() ? "none" : text.substr(1);
}

void WriteHeaderFields(const genomes::GenotypeHeader& h, std::ostream& out) {
  const int64_t instructions = int64_t{h.instructionBillions} * 1000000000 + h.instructionLow;
  out << Field("name", h.name) << Field("parent", h.parent)
      << Field("banked", "cycle " + std::to_string(h.cycle) + ", " + h.date + " " + h.time)
      << Field("instructions", std::to_string(instructions) + " executed in the run when banked")
      << Field("search", std::to_string(h.searchRange) + (h.searchConstant ? " words" : " times the length"))
      << Field("slicer", std::to_string(h.slicer)) << Field("sliceAgerMax", std::to_string(h.sliceAgerMax))
      << Field("reapRange", std::to_string(h.reapRange)) << Field("ipMark", std::to_string(h.ipMark));
}

void WriteCellFields(const Genome& genome, std::ostream& out) {
  const engine::Cell& c = genome.cell;
  std::string stack;
  for (int i = 0; i < c.sp && i < engine::stackWords; ++i) stack += " " + std::to_string(c.stack[i]);
  out << Field("slot", std::to_string(genome.slot)) << Field("name", genome.name)
      << Field("start", std::to_string(c.start))
      << Field("ip", std::to_string(c.ip) + " (offset " + std::to_string(int32_t{c.ip} - c.start) + ")")
      << Field("registers", "AX " + std::to_string(c.registers[0]) + "  BX " + std::to_string(c.registers[1]) +
                                "  CX " + std::to_string(c.registers[2]) + "  DX " + std::to_string(c.registers[3]))
      << Field("stack", std::to_string(c.sp) + " words" + (stack.empty() ? "" : ":" + stack))
      << Field("age", std::to_string(c.age)) << Field("flags", FlagsText(c.flags))
      << Field("colour", std::to_string(c.color))
      << Field("daughter area", c.daughterLength == 0 ? "none"
                                                      : "at " + std::to_string(c.daughterStart) + ", " +
                                                            std::to_string(c.daughterLength) + " words")
      << Field("ipMark", std::to_string(c.ipMark));
}

const char* KindText(SourceKind kind) {
  switch (kind) {
    case SourceKind::genomeText: return "genome text";
    case SourceKind::genotypeFile: return "genotype file";
    case SourceKind::savedCell: return "cell of a saved run";
  }
  return "";
}

}  // namespace

void WriteListing(const std::vector<Genome>& genomes, std::ostream& out) {
  bool first = true;
  for (const Genome& genome : genomes) {
    if (!first) out << "\n";
    first = false;
    out << genome.argument << ": " << KindText(genome.kind) << ", " << genome.name << ", " << genome.words.size()
        << " words\n";
    if (genome.kind == SourceKind::genotypeFile) WriteHeaderFields(genome.header, out);
    if (genome.kind == SourceKind::savedCell) WriteCellFields(genome, out);
    out << "offset word mnemonic\n";
    for (size_t i = 0; i < genome.words.size(); ++i) {
      std::string offset = std::to_string(i);
      offset.insert(0, offset.size() < 6 ? 6 - offset.size() : 0, ' ');
      out << offset << " " << Hex4(genome.words[i]) << " " << genomes::MnemonicOfWord(genome.words[i]) << "\n";
    }
  }
}

void WriteGenomeText(const std::vector<Genome>& genomes, std::ostream& out) {
  for (const Genome& genome : genomes) {
    if (genomes.size() > 1)
      out << "; " << genome.argument << ": " << genome.name << ", " << genome.words.size() << " words\n";
    for (const uint16_t word : genome.words) out << genomes::MnemonicOfWord(word) << "\n";
  }
}

void WriteGenomesJson(const std::vector<Genome>& genomes, std::ostream& out) {
  common::JsonWriter json;
  json.BeginArray();
  for (const Genome& genome : genomes) {
    json.BeginObject().Name("argument").String(genome.argument);
    json.Name("kind").String(genome.kind == SourceKind::genomeText     ? "genomeText"
                             : genome.kind == SourceKind::genotypeFile ? "genotypeFile"
                                                                       : "savedCell");
    json.Name("name").String(genome.name).Name("length").Integer(static_cast<int64_t>(genome.words.size()));
    // The name a cell born of the file bears, by the file's name as banking gave it (G0023.AAB:
    // 0023AAB), which the header's name field repeats unless the file was edited.
    json.Name("bankName");
    const std::string fileName = std::filesystem::path(genome.argument).filename().string();
    const std::optional<int32_t> length = genomes::LengthOfGenotypeFileName(fileName);
    if (genome.kind == SourceKind::genotypeFile && length && genomes::IsGenotypeFileName(fileName, *length)) {
      json.String(genomes::GenotypeNameOfFile(*length, fileName));
    } else {
      json.Null();
    }
    json.Name("words").BeginArray();
    for (const uint16_t word : genome.words) json.Integer(word);
    json.EndArray().Name("mnemonics").BeginArray();
    for (const uint16_t word : genome.words) json.String(genomes::MnemonicOfWord(word));
    json.EndArray().Name("header");
    if (genome.kind == SourceKind::genotypeFile) {
      const genomes::GenotypeHeader& h = genome.header;
      json.BeginObject().Name("name").String(h.name).Name("parent").String(h.parent);
      json.Name("cycle").Integer(h.cycle).Name("date").String(h.date).Name("time").String(h.time);
      json.Name("instructions").Integer(int64_t{h.instructionBillions} * 1000000000 + h.instructionLow);
      json.Name("searchRange").Integer(h.searchRange).Name("searchConstant").Integer(h.searchConstant ? 1 : 0);
      json.Name("slicer").Integer(h.slicer).Name("sliceAgerMax").Integer(h.sliceAgerMax);
      json.Name("reapRange").Integer(h.reapRange).Name("ipMark").Integer(h.ipMark).EndObject();
    } else {
      json.Null();
    }
    json.Name("cell");
    if (genome.kind == SourceKind::savedCell) {
      const engine::Cell& c = genome.cell;
      json.BeginObject().Name("slot").Integer(genome.slot).Name("start").Integer(c.start);
      json.Name("ip").Integer(c.ip).Name("registers").BeginArray();
      for (const int16_t value : c.registers) json.Integer(value);
      json.EndArray().Name("stack").BeginArray();
      for (int i = 0; i < c.sp && i < engine::stackWords; ++i) json.Integer(c.stack[static_cast<size_t>(i)]);
      json.EndArray().Name("age").Integer(c.age).Name("flags").Integer(c.flags).Name("colour").Integer(c.color);
      json.Name("daughterStart").Integer(c.daughterStart).Name("daughterLength").Integer(c.daughterLength);
      json.Name("ipMark").Integer(c.ipMark).EndObject();
    } else {
      json.Null();
    }
    json.EndObject();
  }
  json.EndArray();
  out << json.Text() << "\n";
}

}  // namespace poolsim::poollab
