#include "app/output_paths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <utility>
#include <vector>

namespace poolsim::app {
namespace {

namespace fs = std::filesystem;

struct Output {
  std::string option;    // as given: "--stats=run.csv", "--save=run1"
  std::string path;      // the file itself: "run.csv", "run1.sv3"
  bool save = false;     // one of --save's files, which may replace --load's
  bool renamed = false;  // written under a temporary name beside the path, then renamed over it
};

std::vector<Output> OutputsOf(const RunOptions& options) {
  std::vector<Output> outputs;
  auto add = [&outputs](const char* option, const std::string& value, const std::string& path, bool renamed) {
    if (value.empty()) return;
    outputs.push_back({std::string(option) + "=" + value, path, std::strcmp(option, "--save") == 0, renamed});
  };
  for (const char* extension : {".sv1", ".sv2", ".sv3", ".svx"}) {
    add("--save", options.saveBase, options.saveBase + extension, true);
  }
  add("--stats", options.statsFile, options.statsFile, false);
  add("--abundance", options.abundanceFile, options.abundanceFile, false);
  add("--trace", options.traceFile, options.traceFile, false);
  add("--summary", options.summaryFile, options.summaryFile, true);
  add("--census", options.censusFile, options.censusFile, true);
  add("--snapshot", options.snapshotFile, options.snapshotFile, false);
  return outputs;
}

struct Input {
  std::string path;
  bool loaded = false;  // one of --load's files
};

// The files the run reads; an output over one of them would destroy what the run came from.
std::vector<Input> InputsOf(const RunOptions& options) {
  std::vector<Input> inputs = {{"Cell.1"}, {"Cell.2"}, {"helix.img"}};
  if (!options.keyScript.empty()) inputs.push_back({options.keyScript});
  if (!options.loadBase.empty()) {
    for (const char* extension : {".sv1", ".sv2", ".sv3", ".svx"}) {
      inputs.push_back({options.loadBase + extension, true});
    }
  }
  return inputs;
}

// One file however its path is spelled: an existing file by its device and inode (so a hard link
// is the same file), a file still to be made by its path with links, "." and ".." resolved.
struct FileIdentity {
  fs::path resolved;
  std::optional<std::pair<dev_t, ino_t>> node;
  bool special = false;  // a device or a pipe (/dev/null, /dev/stdout), which several outputs may share
};

FileIdentity IdentityOf(const std::string& path) {
  FileIdentity identity;
  const fs::path absolute = fs::absolute(path);
  std::error_code error;
  identity.resolved = fs::weakly_canonical(absolute, error);
  if (error) identity.resolved = absolute.lexically_normal();
  struct stat status {};
  if (stat(path.c_str(), &status) == 0) {
    identity.node = std::make_pair(status.st_dev, status.st_ino);
    identity.special = !S_ISREG(status.st_mode);
  }
  return identity;
}

bool SameFile(const FileIdentity& a, const FileIdentity& b) {
  if (a.special || b.special) return false;
  return a.node && b.node ? *a.node == *b.node : a.resolved == b.resolved;
}

// The error number that writing the output would meet, or 0.
int WriteError(const Output& output) {
  struct stat status {};
  const bool exists = stat(output.path.c_str(), &status) == 0;
  if (exists && S_ISDIR(status.st_mode)) return EISDIR;
  // A file written in place needs to be writable itself; a new one, or one replaced by a rename,
  // needs a directory it may create files in.
  if (exists && (!S_ISREG(status.st_mode) || !output.renamed)) {
    return access(output.path.c_str(), W_OK) == 0 ? 0 : errno;
  }
  const fs::path parent = fs::path(output.path).parent_path();
  const std::string directory = parent.empty() ? "." : parent.string();
  if (stat(directory.c_str(), &status) != 0) return errno;
  if (!S_ISDIR(status.st_mode)) return ENOTDIR;
  return access(directory.c_str(), W_OK | X_OK) == 0 ? 0 : errno;
}

}  // namespace

std::string OutputPathError(const RunOptions& options) {
  const std::vector<Output> outputs = OutputsOf(options);
  for (const Output& output : outputs) {
    if (const int error = WriteError(output); error != 0) {
      return output.option + ": cannot write " + output.path + ": " + std::strerror(error);
    }
  }
  std::vector<FileIdentity> identities;
  for (const Output& output : outputs) identities.push_back(IdentityOf(output.path));
  for (size_t i = 0; i < outputs.size(); ++i) {
    for (size_t j = 0; j < i; ++j) {
      if (SameFile(identities[i], identities[j])) {
        return outputs[j].option + " and " + outputs[i].option + " would both write " + outputs[i].path;
      }
    }
  }
  for (const Input& input : InputsOf(options)) {
    const FileIdentity inputIdentity = IdentityOf(input.path);
    for (size_t i = 0; i < outputs.size(); ++i) {
      // Saving over the save that was loaded is what --load=RUN --save=RUN is for.
      if (!(outputs[i].save && input.loaded) && SameFile(identities[i], inputIdentity)) {
        return outputs[i].option + " would write over " + input.path + ", which the run reads";
      }
    }
  }
  return "";
}

}  // namespace poolsim::app
