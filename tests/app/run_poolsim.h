// Runs the built poolsim (or another program of the build) in a fresh directory, as a user would.
#pragma once

#include <filesystem>
#include <string>

namespace poolsim::testing {

struct ProgramRun {
  int exitCode = -1;
  std::string out;  // standard output
  std::string err;  // standard error
};

// A new empty directory below the system's temporary directory, removed by the destructor.
struct ScratchDirectory {
  ScratchDirectory();
  ~ScratchDirectory();
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;
  std::filesystem::path path;
};

std::filesystem::path BuiltProgram(const std::string& name);
// Runs `program arguments` (arguments go to the shell as written) in directory, stdin from /dev/null.
ProgramRun RunIn(const std::filesystem::path& directory, const std::filesystem::path& program,
                 const std::string& arguments);
std::string ReadFile(const std::filesystem::path& path);
void WriteFile(const std::filesystem::path& path, const std::string& contents);

}  // namespace poolsim::testing
