// Fresh directories for one test's files.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

namespace poolsim::testing {

// A new empty directory below the system's temporary directory, removed with everything in it
// by the destructor.
struct ScratchDirectory {
  ScratchDirectory() {
    std::string pattern = (std::filesystem::temp_directory_path() / "poolsim-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot create a scratch directory");
    path = pattern;
  }
  ~ScratchDirectory() {
    std::error_code ignored;
    // A test may have taken its own write permission away to see a save refused.
    std::filesystem::permissions(path, std::filesystem::perms::owner_all, ignored);
    std::filesystem::remove_all(path, ignored);
  }
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;

  std::string operator/(const std::string& name) const { return (path / name).string(); }

  std::filesystem::path path;
};

// A scratch directory that is the current one while it lives, for code that writes its files
// where it runs.
struct InScratchDirectory : ScratchDirectory {
  InScratchDirectory() : previous(std::filesystem::current_path()) { std::filesystem::current_path(path); }
  ~InScratchDirectory() { std::filesystem::current_path(previous); }

  std::filesystem::path previous;
};

}  // namespace poolsim::testing
