// What the parts of the Python module share: the exceptions a fault becomes, and genomes going in
// and out. Every fault the programs report as one line reaches Python as an exception with that
// line, so that nothing a caller passes can end the interpreter.
#pragma once

#include <pybind11/pybind11.h>

#include <stdexcept>
#include <string>

#include "tools/poollab/genome_source.h"

namespace poolsim::python {

namespace py = pybind11;

// A file that is there but whose contents are not what it claims to be: poolsim.FormatError.
struct FormatFault : std::runtime_error {
  using std::runtime_error::runtime_error;
};
// A file or directory that is not there: FileNotFoundError.
struct MissingFile : std::runtime_error {
  using std::runtime_error::runtime_error;
};
// A file that is there and cannot be read or written: OSError.
struct FileFault : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The exception that the lab's one-line failure stands for, judged by what the line says.
[[noreturn]] void RaiseLabFailure(const poollab::LabFailure& failure);
// The genome's warnings (skipped lines of a genome text) as Python warnings.
void WarnAll(const std::vector<std::string>& warnings);

void BindWorld(py::module_& module);
void BindLab(py::module_& module);

}  // namespace poolsim::python
