// Files that replace their predecessor only once complete: the bytes go to a hidden temporary file
// in the target's directory, which is renamed over the target at the end. A reader, or a later
// run after a crash, sees the old file or the new one, never a part of the new one.
#pragma once

#include <cstddef>
#include <string>

namespace poolsim::genomes {

struct TemporaryFile {
  std::string path;  // ".NAME.PID.tmp" beside the target; no bank search or save name matches it
  std::string targetPath;
};

// Writes the bytes to a new temporary file for targetPath. durable: also waits until they are on
// the disk. Returns 0, or the error number of the failure, in which case no temporary file remains.
[[nodiscard]] int WriteTemporaryFile(const std::string& targetPath, const void* bytes, size_t size, bool durable,
                                     TemporaryFile& written);
// Renames the temporary file over its target. Returns 0 or the error number; on failure the
// temporary file is removed and the target is as it was.
[[nodiscard]] int RenameIntoPlace(const TemporaryFile& file);
void RemoveTemporaryFile(const TemporaryFile& file);
// Renames every temporary file over its target, or in effect none: should one rename fail, the
// targets already replaced get their earlier contents back and the remaining temporary files are
// removed, so a group of files that belong together (a save) is never left part old and part new.
// Returns 0, or the error number of the failed rename with failed set to its index.
[[nodiscard]] int RenameAllIntoPlace(const TemporaryFile* files, size_t count, size_t& failed);

}  // namespace poolsim::genomes
