#include "ui/save_load_prompts.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "genomes/save_load.h"
#include "graphics_fixture.h"

namespace poolsim::ui {
namespace {

using testing::GraphicsRig;
using testing::InScratchDirectory;
using testing::PushKeys;

// Every row of the text screen that holds the text.
int RowsHolding(const TextScreen& text, const std::string& part) {
  int rows = 0;
  // Counts rows, not occurrences, and misses a text that wraps from one row to the next.
  for (int row = 1; row <= textRows; ++row) rows += RowText(text, row).find(part) != std::string::npos;
  return rows;
}

std::vector<std::string> FilesIn(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  // The walk is recursive and keeps relative paths, so a file saved into a subdirectory by mistake
  // would show up in the list.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
    names.push_back(std::filesystem::relative(entry.path(), dir).string());
  }
  // Directory iteration has no fixed order, so the names are sorted before they are compared.
  std::sort(names.begin(), names.end());
  return names;
}

TEST(SavePrompt, TheNameLosesExtensionAndEveryDirectory) {
  struct Case {
    const char* entry;
    const char* base;
  };
  // clang-format off
  const Case cases[] = {
      {"C:\\RUNS\\TEST.XYZ", "TEST"}, {"C:TEST", "TEST"},  {"RUN1", "RUN1"},
      {"runs/deep/RUN", "RUN"},       {"/tmp/RUN.sv1", "RUN"}, {"a\\b/c:d", "d"},
      {"x/y\\z", "z"},                {"../up", ""},       {".hidden", ""},
      {"dir/", ""},
  };
  // clang-format on
  for (const Case& c : cases) EXPECT_EQ(SaveBaseName(c.entry), c.base) << c.entry;
}

TEST(SavePrompt, SavesInTheCurrentDirectoryWhateverPathWasTyped) {
  for (const char* entry : {"C:\\RUNS\\TEST.X", "../../TEST", "sub/dir/TEST"}) {
    InScratchDirectory dir;
    GraphicsRig rig;
    rig.ui->screen.clock.fixed = common::ClockReading{1993, 7, 4, 0, 14, 5, 0, 0};
    PushKeys(rig.ui->screen, std::string(entry) + "\r");
    SavePrompt(*rig.world, *rig.ui);
    if (std::string(entry) == "../../TEST") {
      // Everything before the first "." goes: the entry names nothing, and nothing is saved.
      EXPECT_EQ(FilesIn(dir / ""), std::vector<std::string>{}) << entry;
      continue;
    }
    EXPECT_EQ(FilesIn(dir / ""), (std::vector<std::string>{"TEST.sv1", "TEST.sv2", "TEST.sv3", "TEST.svx"})) << entry;
    EXPECT_EQ(rig.world->counters.lastSaveMinute, 14 * 60 + 5);
    EXPECT_EQ(rig.world->counters.lastSaveText, "14:05 07/04/93");
    EXPECT_EQ(RowsHolding(rig.ui->screen.text, "System Save: ([ENTER] to abort, 8 characters MAX)"), 1);
    EXPECT_EQ(RowsHolding(rig.ui->screen.text, std::string("Enter filename: ") + entry), 1);
    // Back on a rebuilt graphics screen.
    EXPECT_TRUE(rig.ui->screenFlags.graphicsActive);
    EXPECT_TRUE(rig.ui->screen.graphicsShown);
    EXPECT_EQ(GetPixel(rig.fb(), 137, 0), 9);
  }
}

TEST(SavePrompt, AnUnusableNameAsksAgainAndAnEmptyEntryAborts) {
  InScratchDirectory dir;
  std::filesystem::create_directory(dir / "TAKEN.DAT");  // neither a file nor creatable
  GraphicsRig rig;
  rig.world->counters.lastSaveMinute = 77;
  // The creatability test sees 79 characters only: a long name passed it, then could fail to be
  // written (a file name has at most 255 bytes) and end the program.
  PushKeys(rig.ui->screen, "TAKEN\r" + std::string(76, 'n') + "\r" + std::string(150, 'n') + "\r\r");
  SavePrompt(*rig.world, *rig.ui);
  EXPECT_EQ(FilesIn(dir / ""), std::vector<std::string>{"TAKEN.DAT"});
  EXPECT_EQ(RowsHolding(rig.ui->screen.text, "System Save:"), 4);
  EXPECT_EQ(rig.world->counters.lastSaveMinute, 77);
  EXPECT_TRUE(rig.ui->screenFlags.graphicsActive);
}

struct LoadPromptTest : ::testing::Test {
  LoadPromptTest() {
    std::filesystem::create_directory(dir / "runs");
    GraphicsRig saver;
    saver.world->counters.cycleCount = 4242;
    saver.world->cells[9].alive = 1;
    saver.world->cells[9].length = 12;
    saver.world->counters.highestSlot = 9;
    EXPECT_TRUE(genomes::SaveSystem(*saver.world, "runs/RUN", saver.ui->screen.clock).ok);
    rig.world->counters.cycleCount = 5;
  }
  InScratchDirectory dir;
  GraphicsRig rig;
};

TEST_F(LoadPromptTest, TheEntryIsUsedAsTyped) {
  PushKeys(rig.ui->screen, "runs/RUN\r");
  LoadPrompt(*rig.world, *rig.ui);
  EXPECT_EQ(rig.world->counters.cycleCount, 4242);
  EXPECT_EQ(rig.world->counters.highestSlot, 9);
  EXPECT_EQ(RowsHolding(rig.ui->screen.text, "System Load: ([ENTER] to abort, 8 characters MAX)"), 1);
  EXPECT_TRUE(rig.ui->screenFlags.graphicsActive);
}

TEST_F(LoadPromptTest, MissingOrDamagedFilesAreToldAndChangeNothing) {
  std::filesystem::resize_file(dir / "runs/RUN.sv1", 100);
  struct Case {
    const char* entry;
    const char* told;
  };
  const Case cases[] = {{"NOPE", "Files missing! Press any key to continue..."}, {"runs/RUN", "runs/RUN.sv1"}};
  for (const Case& c : cases) {
    rig.Answer({"k"});
    PushKeys(rig.ui->screen, std::string(c.entry) + "\r");
    LoadPrompt(*rig.world, *rig.ui);
    EXPECT_EQ(rig.world->counters.cycleCount, 5) << c.entry;
    ASSERT_EQ(rig.backend->textWhileWaiting.size(), 1u) << c.entry << ": one key is waited for";
    EXPECT_EQ(RowsHolding(rig.backend->textWhileWaiting[0], c.told), 1) << c.entry;
    EXPECT_FALSE(common::KeyWaiting(rig.ui->screen.keys));
    EXPECT_TRUE(rig.ui->screenFlags.graphicsActive);
  }
}

TEST_F(LoadPromptTest, AnEmptyEntryAborts) {
  PushKeys(rig.ui->screen, "\r");
  LoadPrompt(*rig.world, *rig.ui);
  EXPECT_EQ(rig.world->counters.cycleCount, 5);
  EXPECT_TRUE(rig.ui->screenFlags.graphicsActive);
}

}  // namespace
}  // namespace poolsim::ui
