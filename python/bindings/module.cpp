// poolsim._engine: the engine of poolsim for Python. The module adds no simulation of its own: a
// World is the engine's World, started, run, saved and loaded by the functions poolsim itself
// calls, and the lab and bank functions are poollab's. The package poolsim (python/poolsim/) wraps
// what this module returns into numpy arrays, pandas tables and dataclasses.
#include <pybind11/numpy.h>
#include <pybind11/stl.h>
#include <pybind11/stl/filesystem.h>

#include <cerrno>
#include <cstring>

#include <algorithm>

#include "common/fatal_error.h"
#include "engine/setting_names.h"
#include "genomes/genotype_name.h"
#include "genomes/mnemonics.h"
#include "python/bindings/bindings.h"
#include "ui/palette.h"

namespace poolsim::python {
namespace {

const char* KindText(poollab::SourceKind kind) {
  switch (kind) {
    case poollab::SourceKind::genomeText: return "genome text";
    case poollab::SourceKind::genotypeFile: return "genotype file";
    case poollab::SourceKind::savedCell: return "cell of a saved run";
  }
  return "";
}

py::object HeaderOf(const poollab::Genome& genome) {
  if (genome.kind != poollab::SourceKind::genotypeFile) return py::none();
  const genomes::GenotypeHeader& h = genome.header;
  py::dict header;
  header["name"] = h.name;
  header["parent"] = h.parent;
  header["cycle"] = h.cycle;
  header["date"] = h.date;
  header["time"] = h.time;
  header["instructions"] = int64_t{h.instructionBillions} * 1000000000 + h.instructionLow;
  header["searchRange"] = h.searchRange;
  header["searchConstant"] = h.searchConstant;
  header["slicer"] = h.slicer;
  header["sliceAgerMax"] = h.sliceAgerMax;
  header["reapRange"] = h.reapRange;
  header["ipMark"] = h.ipMark;
  return header;
}

py::object CellOf(const poollab::Genome& genome) {
  if (genome.kind != poollab::SourceKind::savedCell) return py::none();
  const engine::Cell& c = genome.cell;
  py::dict cell;
  cell["slot"] = genome.slot;
  cell["start"] = c.start;
  cell["length"] = c.length;
  cell["ip"] = c.ip;
  cell["ax"] = c.registers[0];
  cell["bx"] = c.registers[1];
  cell["cx"] = c.registers[2];
  cell["dx"] = c.registers[3];
  cell["sp"] = c.sp;
  cell["stack"] = std::vector<int16_t>(c.stack.begin(), c.stack.begin() + std::clamp<int>(c.sp, 0, engine::stackWords));
  cell["age"] = c.age;
  cell["flags"] = c.flags;
  cell["color"] = c.color;
  cell["daughterStart"] = c.daughterStart;
  cell["daughterLength"] = c.daughterLength;
  cell["ipMark"] = c.ipMark;
  return cell;
}

void BindGenome(py::module_& m) {
  py::class_<poollab::Genome>(m, "Genome",
                              "A genome: its instruction words, and where it came from (a genome text, a gene\n"
                              "bank's genotype file, a live cell of a saved run or of a World).")
      .def(py::init([](const std::vector<int64_t>& words, const std::string& name) {
             poollab::Genome genome;
             for (const int64_t word : words) {
               if (word < 0 || word > 0xFFFF) {
                 throw py::value_error("a genome's words are 16-bit, 0 to 65535, not " + std::to_string(word));
               }
               genome.words.push_back(static_cast<uint16_t>(word));
             }
             if (genome.words.empty()) throw py::value_error("a genome needs at least one word");
             genome.name = name.empty() ? genomes::AncestorName(static_cast<int32_t>(genome.words.size())) : name;
             genome.argument = genome.name;
             return genome;
           }),
           py::arg("words"), py::arg("name") = "", "A genome of these words (0..65535), as a genome text of them would be.")
      .def_static(
          "read",
          [](const std::filesystem::path& path) {
            poollab::GenomeRead read = poollab::ReadGenome(path.string());
            if (!read.genome) RaiseLabFailure(read.failure);
            WarnAll(read.warnings);
            return std::move(*read.genome);
          },
          py::arg("path"),
          "The genome of a genome text file, a genotype file of a gene bank (BANK/G0023/G0023.AAB) or a\n"
          "live cell of a saved run (BASE@SLOT), the forms poollab show takes.")
      .def_property_readonly("words",
                             [](const poollab::Genome& g) {
                               return py::array_t<uint16_t>(static_cast<py::ssize_t>(g.words.size()), g.words.data());
                             })
      .def_property_readonly("mnemonics",
                             [](const poollab::Genome& g) {
                               std::vector<std::string> texts;
                               for (const uint16_t word : g.words) texts.push_back(genomes::MnemonicOfWord(word));
                               return texts;
                             })
      .def_property_readonly("name", [](const poollab::Genome& g) { return g.name; })
      .def_property_readonly("length", [](const poollab::Genome& g) { return g.words.size(); })
      .def_property_readonly("source", [](const poollab::Genome& g) { return g.argument; },
                             "the path or BASE@SLOT it was read from")
      .def_property_readonly("kind", [](const poollab::Genome& g) { return KindText(g.kind); })
      .def_property_readonly("header", &HeaderOf, "a genotype file's header fields, else None")
      .def_property_readonly("cell", &CellOf, "a saved or live cell's record, else None")
      .def("__len__", [](const poollab::Genome& g) { return g.words.size(); })
      .def("__repr__", [](const poollab::Genome& g) {
        return "<Genome " + g.name + ", " + std::to_string(g.words.size()) + " words, " + KindText(g.kind) +
               (g.argument.empty() || g.argument == g.name ? "" : " " + g.argument) + ">";
      });
}

}  // namespace

void RaiseLabFailure(const poollab::LabFailure& failure) {
  const std::string& line = failure.message;
  if (failure.exitCode == 2) throw py::value_error(line);
  if (line.find(": no such file") != std::string::npos || line.find(" is missing") != std::string::npos ||
      line.find("no such directory") != std::string::npos) {
    throw MissingFile(line);
  }
  if (line.find("cannot be read") != std::string::npos || line.find("cannot read") != std::string::npos) {
    throw FileFault(line);
  }
  throw FormatFault(line);
}

void WarnAll(const std::vector<std::string>& warnings) {
  for (const std::string& warning : warnings) {
    if (PyErr_WarnEx(PyExc_UserWarning, warning.c_str(), 1) != 0) throw py::error_already_set();
  }
}

PYBIND11_MODULE(_engine, m) {
  m.doc() = "The engine of poolsim, its gene bank and its lab; used through the package poolsim.";
  py::register_exception<FormatFault>(m, "FormatError", PyExc_Exception);
  py::register_exception_translator([](std::exception_ptr fault) {
    try {
      if (fault) std::rethrow_exception(fault);
    } catch (const MissingFile& error) {
      PyErr_SetString(PyExc_FileNotFoundError, error.what());
    } catch (const FileFault& error) {
      PyErr_SetString(PyExc_OSError, error.what());
    } catch (const common::FatalError& error) {
      // An input/output error the programs end on (the gene bank's files).
      PyErr_SetString(PyExc_OSError, error.what());
    }
  });

  m.def("settings_table_json", &engine::SettingTableJson,
        "Every setting (name, kind, width, range, default, save-file line) as poolsim --settings-json prints it.");
  m.def(
      "palette",
      [] {
        py::array_t<uint8_t> colours({ui::paletteSize, 3});
        auto view = colours.mutable_unchecked<2>();
        for (int i = 0; i < ui::paletteSize; ++i) {
          view(i, 0) = ui::vgaPalette[static_cast<size_t>(i)].red;
          view(i, 1) = ui::vgaPalette[static_cast<size_t>(i)].green;
          view(i, 2) = ui::vgaPalette[static_cast<size_t>(i)].blue;
        }
        return colours;
      },
      "The 16 colours of the screen as RGB rows, by palette index.");
  m.def("word_of_text", [](const std::string& text) { return genomes::WordOfText(text); },
        "The instruction word of a mnemonic (MOV_AX_BX).");
  m.def("mnemonic_of_word", [](uint16_t word) { return genomes::MnemonicOfWord(word); });

  BindGenome(m);
  BindWorld(m);
  BindLab(m);
}

}  // namespace poolsim::python
