// poolsim's text screens driven by a headless key script: the menu, its value entry and the
// viewers it opens, and the cell viewer of the V key, each read back from the text step's file.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <vector>

#include "run_poolsim.h"

namespace poolsim::testing {
namespace {

namespace fs = std::filesystem;

const fs::path poolsim = BuiltProgram("poolsim");

// The 25 rows of a text step's file, line ends taken off.
std::vector<std::string> TextRows(const fs::path& file) {
  std::istringstream in(ReadFile(file));
  std::vector<std::string> rows;
  for (std::string row; std::getline(in, row);) {
    if (!row.empty() && row.back() == '\r') row.pop_back();
    rows.push_back(row);
  }
  return rows;
}

TEST(TextScreens, MenuViewersAndValueEntryEndToEnd) {
  ScratchDirectory dir;
  CopyAncestors(dir.path, oneEndedPair);
  WriteFile(dir.path / "keys.txt",
            "at 2\n"
            "key m\n"
            "text menu.txt\n"
            "key B\n"
            "type 300\n"
            "key Enter\n"
            "text changed.txt\n"
            "key 0\n"
            "text pool.txt\n"
            "key PgDn\n"
            "text pool2.txt\n"
            "key q\n"
            "key ~\n"
            "type 0099zzz\n"  // no such genotype: straight back to the menu
            "key Enter\n"
            "key Q\n"
            "at 3\n"
            "key v\n"
            "text cell.txt\n"
            "key Q\n"
            "at 4\n"
            "key Q\n");
  const ProgramRun run =
      RunIn(dir.path, poolsim, "--display=none --seed=7 --clock=\"1993-07-04 14:05:00\" --keys=keys.txt --save=end");
  ASSERT_EQ(run.exitCode, 0) << run.err;

  const std::vector<std::string> menu = TextRows(dir.path / "menu.txt");
  ASSERT_EQ(menu.size(), 25u);
  EXPECT_EQ(menu[1].substr(2, 6), "Menu: ");
  EXPECT_EQ(menu[12].substr(2, 27), " B - ReapRange:          40");
  EXPECT_EQ(menu[21].substr(2, 7), "Choice>");

  const std::vector<std::string> changed = TextRows(dir.path / "changed.txt");
  ASSERT_EQ(changed.size(), 25u);
  EXPECT_EQ(changed[12].substr(2, 28), " B - ReapRange:          44 ");

  const std::vector<std::string> pool = TextRows(dir.path / "pool.txt");
  const std::vector<std::string> pool2 = TextRows(dir.path / "pool2.txt");
  ASSERT_EQ(pool.size(), 25u);
  ASSERT_EQ(pool2.size(), 25u);
  EXPECT_EQ(pool[1].substr(2, 6), "00000:");
  EXPECT_EQ(pool[23].substr(2, 6), "00022:");
  EXPECT_EQ(pool2[1].substr(2, 6), "00023:");

  const std::vector<std::string> cell = TextRows(dir.path / "cell.txt");
  ASSERT_EQ(cell.size(), 25u);
  EXPECT_EQ(cell[2].substr(41, 9), "  Cell #1");
  EXPECT_EQ(cell[1].substr(2, 14), "00000: (0000) ");

  // The entry is kept, in the width of the setting, by the saved run: reapRange is line 12.
  const std::vector<std::string> settings = TextRows(dir.path / "end.sv3");
  ASSERT_GE(settings.size(), 12u);
  EXPECT_EQ(settings[11], "44");
}

}  // namespace
}  // namespace poolsim::testing
