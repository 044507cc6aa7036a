// File-name helpers. The two file-system tests must never disturb what they look at and never
// leave an error behind for the caller's next file operation, so errno is restored on return.
#include "common/file_names.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "common/text.h"

namespace poolsim::common {
namespace {

// Names were limited to 79 characters where these tests come from; a longer name is tested by
// its first 79, both when looking and when creating, so the two tests agree on the file.
constexpr size_t significantNameLength = 79;

std::string SignificantName(const std::string& fileName) { return fileName.substr(0, significantNameLength); }

class ErrnoKeeper {
 public:
  ErrnoKeeper() : saved_(errno) {}
  ~ErrnoKeeper() { errno = saved_; }
  ErrnoKeeper(const ErrnoKeeper&) = delete;
  ErrnoKeeper& operator=(const ErrnoKeeper&) = delete;

 private:
  int saved_;
};

bool ExistsAsFile(const std::string& name) {
  if (name.empty()) return false;
  // Not blocking: opening a pipe that has no writer would wait for one.
  const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  // A directory opens for reading on Linux but is no file that could be read or replaced.
  struct stat info {};
  const bool isFile = ::fstat(fd, &info) == 0 && !S_ISDIR(info.st_mode);
  ::close(fd);
  return isFile;
}

}  // namespace

bool FileExists(const std::string& fileName) {
  ErrnoKeeper keeper;
  return ExistsAsFile(SignificantName(fileName));
}

bool CanCreate(const std::string& fileName) {
  ErrnoKeeper keeper;
  const std::string name = SignificantName(fileName);
  if (ExistsAsFile(name)) return true;
  if (name.empty()) return false;
  // O_EXCL: a file that exists but cannot be read must not be truncated or erased by the probe;
  // it answers false instead.
  const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  const bool closed = ::close(fd) == 0;
  const bool erased = ::unlink(name.c_str()) == 0;
  return closed && erased;
}

std::string FileExtension(const std::string& fileName) {
  std::string extension;
  const size_t dot = fileName.find('.');
  if (dot != std::string::npos) {
    const size_t next = fileName.find('.', dot + 1);
    extension = fileName.substr(dot + 1, next == std::string::npos ? std::string::npos : next - dot - 1);
  }
  return PadRight(extension, 3);
}

std::string BaseName(const std::string& fileName) { return fileName.substr(0, fileName.find('.')); }

std::string StripDirectory(const std::string& fileName) {
  const size_t last = fileName.find_last_of("\\:");
  if (last == std::string::npos) return fileName;
  return fileName.substr(last + 1);
}

}  // namespace poolsim::common
