#include "common/file_names.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <iterator>

#include "common/io_error.h"
#include "fatal_error_of.h"
#include "files.h"
#include "scratch_directory.h"

namespace poolsim::common {
namespace {

namespace fs = std::filesystem;

TEST(FileNameParts, TakeNamesApart) {
  struct Case {
    const char* name;
    const char* extension;
    const char* base;
    const char* stripped;
  };
  // The base ends at the first dot, and the extension runs to the next dot or the end, filled with
  // blanks to three characters but not cut. Directories get no special care there:
  // "C:\\D.IR\\F.EXT" splits at the dot inside D.IR. StripDirectory alone looks for the backslash
  // and the colon.
  const Case cases[] = {
      {"G0080.AAB", "AAB", "G0080", "G0080.AAB"},
      {"README", "   ", "README", "README"},
      {"A.B", "B  ", "A", "A.B"},
      {"A.B.C", "B  ", "A", "A.B.C"},
      {"X.", "   ", "X", "X."},
      {"A.LONGER", "LONGER", "A", "A.LONGER"},
      {"TEST.XYZ", "XYZ", "TEST", "TEST.XYZ"},
      {".XYZ", "XYZ", "", ".XYZ"},
      {"", "   ", "", ""},
      {"C:\\RUNS\\TEST", "   ", "C:\\RUNS\\TEST", "TEST"},
      {"C:TEST", "   ", "C:TEST", "TEST"},
      {"RUNS\\", "   ", "RUNS\\", ""},
      {"RUNS/TEST", "   ", "RUNS/TEST", "RUNS/TEST"},  // '/' is no separator here
      {"A..B", "   ", "A", "A..B"},
      {"C:\\D.IR\\F.EXT", "IR\\F", "C:\\D", "F.EXT"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FileExtension(c.name), c.extension) << c.name;
    EXPECT_EQ(BaseName(c.name), c.base) << c.name;
    EXPECT_EQ(StripDirectory(c.name), c.stripped) << c.name;
  }
}

class FileTests : public ::testing::Test {
 protected:
  std::string Path(const std::string& name) const { return (dir_ / name).string(); }
  void Write(const std::string& name, const std::string& contents) const { testing::WriteFile(Path(name), contents); }
  std::string Read(const std::string& name) const { return testing::ReadFile(Path(name)); }
  size_t EntryCount() const { return static_cast<size_t>(std::distance(fs::directory_iterator(dir_), {})); }

  testing::ScratchDirectory scratch_;
  // Initialised from scratch_, so it must stay declared after it.
  fs::path dir_ = scratch_.path;
};

TEST_F(FileTests, FileExistsOnlyForReadableFiles) {
  Write("Cell.1", "NOP_0\r\n");
  EXPECT_TRUE(FileExists(Path("Cell.1")));
  EXPECT_FALSE(FileExists(Path("Cell.2")));
  EXPECT_FALSE(FileExists(Path("nowhere/Cell.1")));
  EXPECT_FALSE(FileExists(""));
  fs::create_directory(Path("BANK"));
  EXPECT_FALSE(FileExists(Path("BANK")));
}

TEST_F(FileTests, OnlyTheFirst79CharactersOfANameCount) {
  // Joining an empty name leaves the directory with a trailing separator, so file names can simply
  // be appended.
  const std::string prefix = Path("");
  // A prefix longer than 79 would make the unsigned subtraction below wrap to a huge length.
  ASSERT_LT(prefix.size(), 60u);
  const std::string name79 = prefix + std::string(79 - prefix.size(), 'n');
  Write(name79.substr(prefix.size()), "x");
  EXPECT_TRUE(FileExists(name79 + "tail beyond the limit"));
  EXPECT_TRUE(FileExists(name79));
  // One character less names another file, which shows that the cut falls at 79 and not earlier.
  EXPECT_FALSE(FileExists(name79.substr(0, 78)));

  // CanCreate probes the same shortened name, and a true answer leaves nothing behind.
  const std::string other79 = prefix + std::string(79 - prefix.size(), 'o');
  EXPECT_TRUE(CanCreate(other79 + ".DAT"));
  EXPECT_FALSE(FileExists(other79));
  EXPECT_EQ(EntryCount(), 1u);
}

TEST_F(FileTests, CanCreateLeavesTheDirectoryAsItWas) {
  Write("KEEP.DAT", "precious");
  EXPECT_TRUE(CanCreate(Path("KEEP.DAT")));
  EXPECT_EQ(Read("KEEP.DAT"), "precious");  // an existing file is never truncated

  EXPECT_TRUE(CanCreate(Path("NEW.DAT")));
  EXPECT_FALSE(fs::exists(Path("NEW.DAT")));

  EXPECT_FALSE(CanCreate(Path("missing/NEW.DAT")));
  EXPECT_FALSE(fs::exists(Path("missing")));
  EXPECT_FALSE(CanCreate(""));
  EXPECT_EQ(EntryCount(), 1u);
}

TEST_F(FileTests, CanCreateNeverDestroysAnEntryItCannotRead) {
  // A dangling link cannot be opened, yet creating through it and erasing would drop the link
  // and leave a stray file at its target.
  fs::create_symlink(Path("target"), Path("LINK.DAT"));
  EXPECT_FALSE(CanCreate(Path("LINK.DAT")));
  EXPECT_TRUE(fs::is_symlink(Path("LINK.DAT")));
  EXPECT_FALSE(fs::exists(Path("target")));

  fs::create_directory(Path("DIR.DAT"));
  EXPECT_FALSE(CanCreate(Path("DIR.DAT")));
  EXPECT_TRUE(fs::is_directory(Path("DIR.DAT")));
}

TEST_F(FileTests, CanCreateNeverDestroysAFileItCannotRead) {
  if (geteuid() == 0) GTEST_SKIP() << "permissions do not bind root";
  Write("LOCKED.DAT", "precious");
  // Mode 0200 lets the owner write but not read, so a probe that opened the file for writing could
  // empty it. The mode is set back below so that the contents can be compared.
  ASSERT_EQ(chmod(Path("LOCKED.DAT").c_str(), 0200), 0);
  EXPECT_FALSE(FileExists(Path("LOCKED.DAT")));
  EXPECT_FALSE(CanCreate(Path("LOCKED.DAT")));
  ASSERT_EQ(chmod(Path("LOCKED.DAT").c_str(), 0600), 0);
  EXPECT_EQ(Read("LOCKED.DAT"), "precious");
}

TEST_F(FileTests, FailedTestsLeaveNoErrorPending) {
  // Successful calls need not clear errno, so it is set to zero first; whatever the failed probes
  // left behind would show.
  errno = 0;
  EXPECT_FALSE(FileExists(Path("absent")));
  EXPECT_FALSE(CanCreate(Path("absent/dir/file")));
  EXPECT_EQ(errno, 0);
}

// The error number is the exit code where the shell can see it as one; 0 would say success.
TEST(IoError, NamesTheFileAndEndsWithTheNumber) {
  struct Case {
    const char* file;
    int errorNumber;
    const char* line;
    int exitCode;
  };
  const Case cases[] = {
      {"TEST.sv1", ENOSPC, "TEST.sv1: No space left on device (error 28)", ENOSPC},
      {"x", 0, "x: Success (error 0)", 1},
      {"BANK/G0020/G0020.AAA", 300, "BANK/G0020/G0020.AAA: Unknown error 300 (error 300)", 1},
  };
  for (const Case& c : cases) {
    const FatalError error = testing::FatalErrorOf([&] { RaiseIoError(c.file, c.errorNumber); });
    EXPECT_EQ(std::string(error.what()), c.line);
    EXPECT_EQ(error.exitCode, c.exitCode) << c.line;
  }
}

}  // namespace
}  // namespace poolsim::common
