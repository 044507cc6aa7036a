// Every file a run will write is checked before the first cycle: a run of hours must not find out
// at its end that its save has nowhere to go, nor write two outputs into one file.
#pragma once

#include <string>

#include "app/options.h"

namespace poolsim::app {

// Empty when every output of the run (--save's four files, --stats, --abundance, --trace,
// --summary, --snapshot) can be written; else one line that names the option and what is wrong:
// a directory that is missing or not writable, a directory where the file should be, two outputs
// in one file (however the two are spelled), or an output over a file the run reads. Creates and
// changes nothing.
[[nodiscard]] std::string OutputPathError(const RunOptions& options);

}  // namespace poolsim::app
