#include "genomes/file_replace.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <vector>

namespace poolsim::genomes {
namespace {

// A name beside the target that begins with "." so that neither the gene bank's search (names
// beginning with "G") nor a save's base name can take it for a finished file.
std::string HiddenPathFor(const std::string& targetPath, const char* suffix) {
  const size_t slash = targetPath.rfind('/');
  const std::string directory = slash == std::string::npos ? std::string() : targetPath.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? targetPath : targetPath.substr(slash + 1);
  return directory + "." + name + "." + std::to_string(static_cast<long>(getpid())) + suffix;
}

std::string TemporaryPathFor(const std::string& targetPath) { return HiddenPathFor(targetPath, ".tmp"); }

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

int RenameAllIntoPlace(const TemporaryFile* files, size_t count, size_t& failed) {
  // A hard link to each target keeps its earlier contents reachable while it is replaced; the
  // target itself never goes missing, not even for a moment. A target that was not there before
  // is removed again; one that cannot be linked (a file system without links) keeps the new file,
  // since removing it would lose the earlier one as well.
  enum class Earlier { none, linked, unreachable };
  std::vector<Earlier> earlier(count, Earlier::none);
  std::vector<std::string> links(count);
  for (size_t i = 0; i < count; ++i) {
    links[i] = HiddenPathFor(files[i].targetPath, ".old");
    std::remove(links[i].c_str());
    if (::link(files[i].targetPath.c_str(), links[i].c_str()) == 0) {
      earlier[i] = Earlier::linked;
    } else if (errno != ENOENT) {
      earlier[i] = Earlier::unreachable;
    }
  }
  int error = 0;
  failed = count;
  for (size_t i = 0; i < count && error == 0; ++i) {
    error = RenameIntoPlace(files[i]);
    if (error != 0) failed = i;
  }
  for (size_t i = 0; i < count; ++i) {
    if (error != 0 && i < failed) {
      if (earlier[i] == Earlier::none) std::remove(files[i].targetPath.c_str());
      if (earlier[i] == Earlier::linked && std::rename(links[i].c_str(), files[i].targetPath.c_str()) == 0) continue;
    }
    if (error != 0 && i > failed) RemoveTemporaryFile(files[i]);
    if (earlier[i] == Earlier::linked) std::remove(links[i].c_str());
  }
  return error;
}

}  // namespace poolsim::genomes
