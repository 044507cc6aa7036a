// What every fuzz target shares: a scratch directory for the readers that take a path, the input
// written there as a file and whole files read back, a console that swallows what it is given, and the way a target reports
// a broken promise (abort, which the fuzzer records as a crash with the input that caused it).
#pragma once

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <streambuf>
#include <string>
#include <system_error>

namespace poolsim::fuzz {

[[noreturn]] inline void Fail(const std::string& what) {
  std::fprintf(stderr, "fuzz check failed: %s\n", what.c_str());
  std::abort();
}

inline std::filesystem::path& ScratchPath() {
  static std::filesystem::path path;
  return path;
}

inline void RemoveScratchDirectory() {
  std::error_code ignored;
  std::filesystem::remove_all(ScratchPath(), ignored);
}

// One directory per process, so that parallel fuzzing jobs never share files; made on first use,
// reused for every input and removed when the process exits normally.
inline const std::filesystem::path& ScratchDirectory() {
  static const bool made = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "poolsim-fuzz-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) Fail("cannot make a scratch directory");
    ScratchPath() = pattern;
    std::atexit(RemoveScratchDirectory);
    return true;
  }();
  (void)made;
  return ScratchPath();
}

// Writes the bytes as the whole file, replacing what was there.
inline void WriteInput(const std::string& path, const uint8_t* data, size_t size) {
  const int descriptor = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (descriptor < 0) Fail("cannot create " + path);
  size_t done = 0;
  while (done < size) {
    const ssize_t n = write(descriptor, data + done, size - done);
    if (n <= 0) Fail("cannot write " + path);
    done += static_cast<size_t>(n);
  }
  if (close(descriptor) != 0) Fail("cannot close " + path);
}

inline void WriteInput(const std::string& path, const std::string& bytes) {
  WriteInput(path, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

// The whole file; one that cannot be read stops the program rather than passing for empty.
inline std::string ReadWhole(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) Fail("cannot read back " + path.string());
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class NullStream : public std::ostream {
 public:
  NullStream() : std::ostream(&buffer_) {}

 private:
  struct Discard : std::streambuf {
    int overflow(int c) override { return traits_type::not_eof(c); }
    std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
  };
  Discard buffer_;
};

// A refusal is one line that names the file it is about.
inline void CheckRefusal(const std::string& message, const std::string& reader) {
  if (message.empty()) Fail(reader + ": a refusal without a message");
  if (message.find('\n') != std::string::npos || message.find('\r') != std::string::npos)
    Fail(reader + ": a refusal of more than one line: " + message);
}

}  // namespace poolsim::fuzz
