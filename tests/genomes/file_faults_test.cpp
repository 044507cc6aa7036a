// Faults of the file system. A save or a genotype file that cannot be written completely never
// replaces or damages an earlier good one, and the error names the file, the system's description
// and the error number; a file that is no file at all is refused without waiting on it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "genomes/gene_bank.h"
#include "genomes/save_load.h"
#include "fatal_error_of.h"
#include "files.h"
#include "scratch_directory.h"

namespace poolsim::genomes {
namespace {

namespace fs = std::filesystem;
using testing::ReadFile;
using testing::ScratchDirectory;
using testing::WriteFile;

common::Clock FixedClock(int minute) {
  common::ClockReading reading;
  reading.year = 1993;
  reading.month = 7;
  reading.day = 4;
  reading.hour = 14;
  reading.minute = minute;
  return common::Clock{reading};
}

// A world whose save files differ from those of a world made with another fill.
std::unique_ptr<engine::World> WorldFilledWith(int16_t fill) {
  auto world = std::make_unique<engine::World>();
  world->pool.fill(fill);
  world->cells[1].alive = 1;
  world->cells[1].length = 20;
  world->cells[1].age = fill;
  world->counters.cycleCount = fill;
  return world;
}

// Hidden temporary and kept files included.
std::vector<std::string> FilesIn(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> SaveOf(const std::string& base) {
  std::vector<std::string> files;
  for (const char* ext : {".sv1", ".sv2", ".sv3", ".svx"})
    files.push_back(fs::exists(base + ext) ? ReadFile(base + ext) : "(none)");
  return files;
}

// Runs body in a child process with a mount namespace of its own (and a user namespace when not
// root), so that it may mount without touching the machine. The child's exit code, or -1 when
// this machine grants no such namespace.
int InOwnMountNamespace(const std::function<int()>& body) {
  const pid_t child = fork();
  if (child == 0) {
    const uid_t uid = geteuid();
    const gid_t gid = getegid();
    const int flags = uid == 0 ? CLONE_NEWNS : CLONE_NEWUSER | CLONE_NEWNS;
    if (unshare(flags) != 0) _exit(255);
    if (uid != 0) {
      auto put = [](const char* path, const std::string& text) {
        const int fd = open(path, O_WRONLY);
        const bool ok = fd >= 0 && write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
        if (fd >= 0) close(fd);
        return ok;
      };
      if (!put("/proc/self/setgroups", "deny") || !put("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
          !put("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1"))
        _exit(255);
    }
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) _exit(255);
    _exit(body());
  }
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -2;
  return WEXITSTATUS(status) == 255 ? -1 : WEXITSTATUS(status);
}

// The child's answer: the save's error number when its message names the file and that number.
int SaveWithTargetBusy(const std::string& base, const std::string& busyFile) {
  // A file mounted on itself cannot be renamed over: the rename of that one file fails alone.
  if (mount(busyFile.c_str(), busyFile.c_str(), nullptr, MS_BIND, nullptr) != 0) return 255;
  const SaveResult result = SaveSystem(*WorldFilledWith(2), base, FixedClock(2));
  const std::string number = "(error " + std::to_string(result.errorNumber) + ")";
  if (result.ok || result.message.find(busyFile) == std::string::npos ||
      result.message.find(number) == std::string::npos)
    return 1;
  return result.errorNumber;
}

// The renames of a save are four steps: when a later one fails, the files already renamed must
// get their earlier contents back, or the save on disk would be part new and part old.
TEST(SaveFaults, ARenameThatFailsPartWayLeavesTheEarlierSaveWhole) {
  ScratchDirectory dir;
  const std::string base = dir / "S";
  ASSERT_TRUE(SaveSystem(*WorldFilledWith(1), base, FixedClock(1)).ok);
  const std::vector<std::string> earlier = SaveOf(base);
  ASSERT_NE(SaveOf(base), (std::vector<std::string>{"(none)", "(none)", "(none)", "(none)"}));

  // The checkpoint is renamed last: when that fails, the three files renamed before it go back.
  for (const char* busy : {".sv2", ".sv3", ".svx"}) {
    const int answer = InOwnMountNamespace([&] { return SaveWithTargetBusy(base, base + busy); });
    if (answer == -1) GTEST_SKIP() << "no mount namespace can be had here";
    EXPECT_EQ(answer, EBUSY) << busy;
    EXPECT_EQ(SaveOf(base), earlier) << busy;
    EXPECT_EQ(FilesIn(dir.path), (std::vector<std::string>{"S.sv1", "S.sv2", "S.sv3", "S.svx"})) << busy;
  }

  // Where no earlier save stood, the files already renamed go again: no half save is left.
  fs::remove(base + ".sv1");
  fs::remove(base + ".sv2");
  const int answer = InOwnMountNamespace([&] { return SaveWithTargetBusy(base, base + ".sv3"); });
  EXPECT_EQ(answer, EBUSY);
  EXPECT_EQ(SaveOf(base), (std::vector<std::string>{"(none)", "(none)", earlier[2], earlier[3]}));
  EXPECT_EQ(FilesIn(dir.path), (std::vector<std::string>{"S.sv3", "S.svx"}));
}

// A disk of its own, small enough to fill: mounted in the child's namespace only. The steps
// answer with their own exit codes, since the disk goes with the child.
int FillTheDisk(const std::string& disk) {
  if (mount("poolsim-test", disk.c_str(), "tmpfs", 0, "size=256k") != 0) return 255;
  const std::string base = disk + "/S";
  auto banking = WorldFilledWith(0x0301);
  banking->settings.banker = true;
  banking->settings.geneBankName = disk + "/BANK";
  BankCell(*banking, 1, FixedClock(1));
  const std::string genotype = disk + "/BANK/G0020/G0020.AAA";
  const std::string banked = ReadFile(genotype);
  if (!SaveSystem(*WorldFilledWith(1), base, FixedClock(1)).ok) return 2;
  const std::vector<std::string> earlier = SaveOf(base);

  // The second save finds no room for its temporary files.
  const SaveResult second = SaveSystem(*WorldFilledWith(2), base, FixedClock(2));
  if (second.ok || second.errorNumber != ENOSPC) return 3;
  if (SaveOf(base) != earlier) return 4;
  if (FilesIn(disk) != std::vector<std::string>{"BANK", "S.sv1", "S.sv2", "S.sv3", "S.svx"}) return 5;

  // Nor for a new genotype once the rest is filled: the program ends with the error.
  {
    std::ofstream filler(disk + "/filler", std::ios::binary);
    const std::string block(4096, 'x');
    while (filler.write(block.data(), block.size())) {
    }
  }
  banking->pool[0] = 0;
  try {
    BankCell(*banking, 1, FixedClock(1));
    return 6;
  } catch (const common::FatalError& error) {
    if (error.exitCode != ENOSPC) return 6;
  }
  if (FilesIn(disk + "/BANK/G0020") != std::vector<std::string>{"G0020.AAA"}) return 7;
  if (ReadFile(genotype) != banked) return 8;
  return 0;
}

TEST(SaveFaults, AFullDiskKeepsTheEarlierSaveAndTheBankedGenotypes) {
  ScratchDirectory dir;
  const int answer = InOwnMountNamespace([&] { return FillTheDisk(dir.path.string()); });
  if (answer == -1) GTEST_SKIP() << "no mount namespace can be had here";
  EXPECT_EQ(answer, 0) << "the step that failed, by its number in FillTheDisk";
}

// Each fault below stops the save before anything is renamed. Root passes permission checks, so
// a regular file standing where a directory should be covers a directory that cannot be written.
TEST(SaveFaults, AnUnusableDirectoryKeepsTheEarlierSaveAndNamesTheError) {
  struct Case {
    const char* what;
    const char* base;  // below the scratch directory
    int errorNumber;
    bool needsPermissions;
  };
  const Case cases[] = {
      {"a file where the directory should be", "PLAIN/S", ENOTDIR, false},
      {"a directory without write permission", "LOCKED/S", EACCES, true},
  };
  for (const Case& c : cases) {
    if (c.needsPermissions && geteuid() == 0) continue;  // shown by the first case
    ScratchDirectory dir;
    WriteFile(dir / "PLAIN", "not a directory");
    fs::create_directory(dir / "LOCKED");
    const std::string base = dir / c.base;
    if (fs::is_directory(fs::path(base).parent_path())) {
      ASSERT_TRUE(SaveSystem(*WorldFilledWith(1), base, FixedClock(1)).ok);
    }
    const std::vector<std::string> earlier = SaveOf(base);
    fs::permissions(dir / "LOCKED", fs::perms::owner_read | fs::perms::owner_exec);

    auto world = WorldFilledWith(2);
    world->counters.lastSaveText = "before";
    const SaveResult result = SaveSystem(*world, base, FixedClock(2));
    fs::permissions(dir / "LOCKED", fs::perms::owner_all);
    EXPECT_FALSE(result.ok) << c.what;
    EXPECT_EQ(result.errorNumber, c.errorNumber) << c.what;
    EXPECT_EQ(result.message, "Cannot write " + base + ".sv1: " + std::strerror(c.errorNumber) + " (error " +
                                  std::to_string(c.errorNumber) + ")");
    EXPECT_EQ(world->counters.lastSaveText, "before") << c.what;
    EXPECT_EQ(SaveOf(base), earlier) << c.what;
    EXPECT_EQ(ReadFile(dir / "PLAIN"), "not a directory");
  }
}

// Opening a pipe for reading waits for a writer: a pipe given the name of a save file would have
// stopped the program for good.
TEST(LoadRefusals, APipeInPlaceOfASaveFileIsRefusedWithoutWaiting) {
  ScratchDirectory dir;
  const std::string base = dir / "P";
  ASSERT_TRUE(SaveSystem(*WorldFilledWith(1), base, FixedClock(1)).ok);
  for (const char* ext : {".sv1", ".sv3"}) {
    ASSERT_TRUE(SaveSystem(*WorldFilledWith(1), base, FixedClock(1)).ok);
    fs::remove(base + ext);
    ASSERT_EQ(mkfifo((base + ext).c_str(), 0644), 0);
    auto world = WorldFilledWith(3);
    alarm(60);  // a regression would hang here; the alarm ends the test program instead
    const LoadResult result = LoadSystem(*world, base);
    alarm(0);
    EXPECT_EQ(result.outcome, LoadOutcome::refused) << ext;
    EXPECT_EQ(result.message, "Cannot load " + base + ext + ": is not a regular file");
    EXPECT_EQ(world->counters.cycleCount, 3) << "the running system is as it was";
    fs::remove(base + ext);
  }
}

// The bank's length directory cannot take the new genotype: the program ends with the error, and
// the genotypes already banked stay as they were, with nothing beside them.
TEST(BankFaults, ALengthDirectoryWithoutWritePermissionEndsTheProgram) {
  if (geteuid() == 0) GTEST_SKIP() << "permissions do not bind root; a file as bank name covers the fault";
  ScratchDirectory dir;
  auto world = WorldFilledWith(0x0301);
  world->settings.banker = true;
  world->settings.geneBankName = dir / "BANK";
  BankCell(*world, 1, FixedClock(1));
  const std::string earlier = ReadFile(dir / "BANK/G0020/G0020.AAA");
  world->pool[0] = 0;
  fs::permissions(dir / "BANK/G0020", fs::perms::owner_read | fs::perms::owner_exec);
  const common::FatalError error = testing::FatalErrorOf([&] { BankCell(*world, 1, FixedClock(1)); });
  EXPECT_EQ(std::string(error.what()), (dir / "BANK/G0020/G0020.AAB") + ": Permission denied (error 13)");
  EXPECT_EQ(error.exitCode, EACCES);
  fs::permissions(dir / "BANK/G0020", fs::perms::owner_all);
  EXPECT_EQ(FilesIn(dir / "BANK/G0020"), std::vector<std::string>{"G0020.AAA"});
  EXPECT_EQ(ReadFile(dir / "BANK/G0020/G0020.AAA"), earlier);
}

}  // namespace
}  // namespace poolsim::genomes
