// poolsim driven by a headless key script as an operator drives it: every command key, the
// screens it leaves behind, the files it writes; and a start-up that cannot show its picture.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <vector>

#include "../ui/ui_test_support.h"
#include "run_poolsim.h"

namespace poolsim::testing {
namespace {

namespace fs = std::filesystem;
using ui::testing::ReadStoredPng;
using ui::testing::StoredPng;

const fs::path poolsim = BuiltProgram("poolsim");
const char* const fixedRun = "--display=none --seed=4242 --clock=\"1993-07-04 14:05:00\"";

int Pixel(const StoredPng& png, int x, int y) { return png.pixels[static_cast<size_t>(y) * 640 + x]; }

int CountColour(const StoredPng& png, int x1, int y1, int x2, int y2, int colour) {
  int count = 0;
  for (int y = y1; y <= y2; ++y)
    for (int x = x1; x <= x2; ++x) count += Pixel(png, x, y) == colour;
  return count;
}

std::vector<long> TracedCycles(const fs::path& trace) {
  std::istringstream lines(ReadFile(trace));
  std::vector<long> cycles;
  std::string line;
  while (std::getline(lines, line)) cycles.push_back(std::stol(line.substr(0, line.find(' '))));
  return cycles;
}

TEST(OperatorKeys, EveryCommandKeyEndToEnd) {
  ScratchDirectory dir;
  CopyAncestors(dir.path, oneEndedPair);
  WriteFile(dir.path / "keys.txt",
            "at 3\n"
            "key a\n"  // auto-update on
            "key B\n"  // banker on
            "shot on.png\n"
            "at 6\n"
            "key C\n"  // display off
            "at 10\n"
            "shot off.png\n"
            "key P\n"  // the display comes back on, then the pause box
            "shot paused.png\n"
            "key x\n"  // ends the pause
            "at 12\n"
            "key U\n"
            "key S\n"
            "type sub/RUN1.xyz\n"
            "key Enter\n"
            "at 15\n"
            "key L\n"
            "type RUN1\n"
            "key Enter\n"
            "at 18\n"
            "key Q\n");
  const ProgramRun run =
      RunIn(dir.path, poolsim, std::string(fixedRun) + " --keys=keys.txt --trace=run.trace --snapshot=end.png");
  ASSERT_EQ(run.exitCode, 0) << run.err;

  // A and B: both On in the panel ("  On" leaves the first character cell of the value blank).
  const StoredPng on = ReadStoredPng((dir.path / "on.png").string());
  ASSERT_EQ(on.pixels.size(), 640u * 480u);
  for (const int y : {210, 230}) {
    EXPECT_EQ(CountColour(on, 109, y, 116, y + 7, 3), 0) << "row " << y << " reads Off";
    EXPECT_GT(CountColour(on, 117, y, 132, y + 7, 3), 0) << "row " << y;
  }
  EXPECT_EQ(Pixel(on, 137, 0), 9) << "the map frame";
  EXPECT_EQ(Pixel(on, 138, 1), 9) << "the blue ancestor's first word";

  // C: black but for the bouncing picture.
  const StoredPng off = ReadStoredPng((dir.path / "off.png").string());
  const int lit = static_cast<int>(off.pixels.size()) - CountColour(off, 0, 0, 639, 479, 0);
  EXPECT_GT(lit, 100);
  EXPECT_LE(lit, 64 * 45);
  EXPECT_EQ(Pixel(off, 137, 0), 0);

  // P: the box on the rebuilt screen.
  const StoredPng paused = ReadStoredPng((dir.path / "paused.png").string());
  EXPECT_EQ(Pixel(paused, 221, 101), 4);
  EXPECT_EQ(Pixel(paused, 226, 124), 1);
  EXPECT_GT(CountColour(paused, 225, 105, 415, 125, 14), 0) << "the yellow message";
  EXPECT_EQ(Pixel(paused, 137, 0), 9);

  // S: saved in the current directory under the bare name, with A and B in the settings.
  for (const char* extension : {".sv1", ".sv2", ".sv3"})
    EXPECT_TRUE(fs::exists(dir.path / ("RUN1" + std::string(extension))));
  EXPECT_FALSE(fs::exists(dir.path / "sub"));
  EXPECT_FALSE(fs::exists(dir.path / "RUN1.DAT"));
  std::istringstream sv3(ReadFile(dir.path / "RUN1.sv3"));
  std::vector<std::string> lines;
  for (std::string line; std::getline(sv3, line);) lines.push_back(line);
  ASSERT_GE(lines.size(), 10u);
  EXPECT_EQ(lines[0], "12\r");
  EXPECT_EQ(lines[7], "1\r") << "banker";
  EXPECT_EQ(lines[8], "1\r") << "autoUpdate";

  // L: the run went back to cycle 12 at cycle 15 and went on from there; Q ended it at 18.
  const std::vector<long> cycles = TracedCycles(dir.path / "run.trace");
  std::vector<long> expected;
  for (long c = 1; c <= 15; ++c) expected.push_back(c == 15 ? 12 : c);
  for (long c = 13; c <= 18; ++c) expected.push_back(c);
  EXPECT_EQ(cycles, expected);

  const StoredPng end = ReadStoredPng((dir.path / "end.png").string());
  EXPECT_EQ(end.colorType, PNG_COLOR_TYPE_PALETTE);
  EXPECT_EQ(Pixel(end, 137, 0), 9);
  EXPECT_EQ(Pixel(end, 0, 479), 9);
}

TEST(OperatorKeys, AKeyScriptWithoutCyclesEndsTheRunWhenUsedUp) {
  ScratchDirectory dir;
  CopyAncestors(dir.path, oneEndedPair);
  WriteFile(dir.path / "keys.txt", "at 4\nkey A\n");
  const ProgramRun run = RunIn(dir.path, poolsim, std::string(fixedRun) + " --keys=keys.txt --save=end");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(ReadFile(dir.path / "end.sv3").substr(0, 3), "4\r\n");
}

TEST(StartUpScreen, ASplashPictureThatCannotBeReadEndsStartUp) {
  struct Case {
    const char* contents;  // null: no helix.img at all
    const char* told;
  };
  const Case cases[] = {{nullptr, "helix.img"}, {"64\n45\n3\nthree\n", "helix.img line 4"}};
  for (const Case& c : cases) {
    ScratchDirectory dir;
    CopyAncestors(dir.path, oneEndedPair);
    fs::remove(dir.path / "helix.img");
    if (c.contents != nullptr) WriteFile(dir.path / "helix.img", c.contents);
    const ProgramRun run = RunIn(dir.path, poolsim, std::string(fixedRun) + " --cycles=5 --save=end");
    EXPECT_NE(run.exitCode, 0) << c.told;
    EXPECT_NE(run.err.find(c.told), std::string::npos) << run.err;
    EXPECT_FALSE(fs::exists(dir.path / "end.sv1")) << "the run does not start";
  }
}

TEST(StartUpScreen, TheFirstScreenShowsBothAncestorsAndCycleZero) {
  ScratchDirectory dir;
  CopyAncestors(dir.path, oneEndedPair);
  const ProgramRun run = RunIn(dir.path, poolsim, std::string(fixedRun) + " --cycles=0 --snapshot=first.png");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const StoredPng first = ReadStoredPng((dir.path / "first.png").string());
  // Blue ancestor at 0..22 (ends bright blue), one free word, red ancestor from 24 (ends bright red).
  EXPECT_EQ(Pixel(first, 138, 1), 9);
  EXPECT_EQ(Pixel(first, 140, 1), 1);
  EXPECT_EQ(Pixel(first, 138 + 2 * 22, 1), 9);
  EXPECT_EQ(Pixel(first, 138 + 2 * 23, 1), 0);
  EXPECT_EQ(Pixel(first, 138 + 2 * 24, 1), 12);
  EXPECT_EQ(Pixel(first, 138 + 2 * 25, 1), 4);
  EXPECT_GT(CountColour(first, 575, 388, 579, 432, 0), 0);
  EXPECT_LT(CountColour(first, 575, 388, 579, 432, 0), 5 * 45) << "the still picture in the command bar";
}

}  // namespace
}  // namespace poolsim::testing
