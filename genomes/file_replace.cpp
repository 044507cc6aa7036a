#include "genomes/file_replace.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace poolsim::genomes {
namespace {

// A name beside the target that begins with "." so that neither the gene bank's search (names
// beginning with "G") nor a save's base name can take it for a finished file.
std::string TemporaryPathFor(const std::string& targetPath) {
  const size_t slash = targetPath.rfind('/');
  const std::string directory = slash == std::string::npos ? std::string() : targetPath.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? targetPath : targetPath.substr(slash + 1);
  return directory + "." + name + "." + std::to_string(static_cast<long>(getpid())) + ".tmp";
}

int WriteAll(int descriptor, const void* bytes, size_t size) {
  const auto* at = static_cast<const unsigned char*>(bytes);
  while (size > 0) {
    const ssize_t written = write(descriptor, at, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (written == 0) return EIO;
    at += written;
    size -= static_cast<size_t>(written);
  }
  return 0;
}

}  // namespace

int WriteTemporaryFile(const std::string& targetPath, const void* bytes, size_t size, bool durable,
                       TemporaryFile& written) {
  written.targetPath = targetPath;
  written.path = TemporaryPathFor(targetPath);
  const int descriptor = open(written.path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (descriptor < 0) return errno;
  int error = WriteAll(descriptor, bytes, size);
  if (error == 0 && durable && fsync(descriptor) != 0) error = errno;
  if (close(descriptor) != 0 && error == 0) error = errno;
  if (error != 0) std::remove(written.path.c_str());
  return error;
}

int RenameIntoPlace(const TemporaryFile& file) {
  if (std::rename(file.path.c_str(), file.targetPath.c_str()) == 0) return 0;
  const int error = errno;
  std::remove(file.path.c_str());
  return error;
}

void RemoveTemporaryFile(const TemporaryFile& file) { std::remove(file.path.c_str()); }

}  // namespace poolsim::genomes
