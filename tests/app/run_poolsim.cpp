#include "run_poolsim.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace poolsim::testing {

std::filesystem::path BuiltProgram(const std::string& name) { return std::filesystem::path(POOLSIM_BINARY_DIR) / name; }

void CopyAncestors(const std::filesystem::path& directory, const std::filesystem::path& from) {
  for (const char* name : {"Cell.1", "Cell.2", "helix.img"}) std::filesystem::copy_file(from / name, directory / name);
}

ProgramRun RunIn(const std::filesystem::path& directory, const std::filesystem::path& program,
                 const std::string& arguments, const std::string& shellBefore) {
  const std::filesystem::path out = directory / ".stdout";
  const std::filesystem::path err = directory / ".stderr";
  const std::string before = shellBefore.empty() ? "" : shellBefore + " && ";
  const std::string command = "cd '" + directory.string() + "' && " + before + "'" + program.string() + "' " +
                              arguments + " < /dev/null > '" + out.string() + "' 2> '" + err.string() + "'";
  const int status = std::system(command.c_str());
  ProgramRun run;
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.out = ReadFile(out);
  run.err = ReadFile(err);
  std::filesystem::remove(out);
  std::filesystem::remove(err);
  return run;
}

std::string ErrorText(int errorNumber) {
  return std::string(std::strerror(errorNumber)) + " (error " + std::to_string(errorNumber) + ")";
}

std::vector<std::string> FilesIn(const std::filesystem::path& directory) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace poolsim::testing
