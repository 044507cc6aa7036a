// Runs the built poolsim (or another program of the build) in a fresh directory, as a user would.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "ancestor_pairs.h"
#include "files.h"
#include "scratch_directory.h"

namespace poolsim::testing {

struct ProgramRun {
  int exitCode = -1;
  std::string out;  // standard output
  std::string err;  // standard error
};

std::filesystem::path BuiltProgram(const std::string& name);
// Puts an ancestor pair and splash picture (Cell.1, Cell.2, helix.img of from: oneEndedPair or
// shippedPair) into directory, as a user has them where a run starts.
void CopyAncestors(const std::filesystem::path& directory, const std::filesystem::path& from);
// Runs `program arguments` (arguments go to the shell as written) in directory, stdin from /dev/null;
// shellBefore runs first in the same shell, for a limit such as "ulimit -f 100" (512-byte blocks).
ProgramRun RunIn(const std::filesystem::path& directory, const std::filesystem::path& program,
                 const std::string& arguments, const std::string& shellBefore = "");
// "No space left on device (error 28)": an error as poolsim names it.
std::string ErrorText(int errorNumber);
// The names of the entries of directory, sorted: what a run left there.
std::vector<std::string> FilesIn(const std::filesystem::path& directory);

}  // namespace poolsim::testing
