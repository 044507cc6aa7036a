#include "ui/status_panel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "graphics_fixture.h"

namespace poolsim::ui {
namespace {

using testing::GraphicsRig;
using testing::TextAt;

// One line of the panel: the label is read at x 5 in colour 3, the value at valueX in its own
// colour. A valueX of 0 marks a row whose value is not checked through the table.
struct Row {
  int y;
  const char* label;
  int valueX;
  std::string value;
  uint8_t colour;
};

// A world whose every panel value is distinct and tells width and sign handling apart.
void SetPanelValues(engine::World& world, common::Clock& clock) {
  engine::Settings& s = world.settings;
  engine::SimCounters& c = world.counters;
  c.population = 42;
  c.cycleCount = 1234;
  c.memSpace = 567;
  s.reaperThreshold = 20000;
  s.errorRate = -25;
  s.rayRate = 2000;
  s.slicer = 40000;  // unsigned 16-bit: widened with zeros
  s.sliceAgerMax = 255;
  s.reapRange = 40;
  // The panel shows this one behind a fixed "1/", so 7 reads as " 1/7".
  s.externCodeBonus = 7;
  // With the constant search off, the range is shown with an M before it: 300 reads as "M300".
  s.searchConstant = false;
  s.searchRange = 300;
  s.writeRestrict = true;
  s.badBirthBonus = -10;
  s.goodBirthBonus = 5;
  s.banker = false;
  s.geneBankName = "MYBANK";
  s.autoUpdate = false;
  s.autoSave = true;
  s.autoSavePeriod = 200;
  // The panel shows the minutes passed since this one: the clock below stands at 10:30, which is
  // minute 630, so Last-Save reads 30.
  c.lastSaveMinute = 600;
  // One count for each colour row from Blue to White, in that order; the last is negative to show
  // that the sign is kept.
  c.colourCount = {1, 2, 3, 4, 5, 6, -7};
  c.instructionBillions = 0;
  c.instructionCount = 12345;
  c.lastSaveText = "14:05 07/04/93";
  clock.fixed = common::ClockReading{1993, 7, 4, 0, 10, 30, 15, 0};
}

const Row fullRows[] = {
    {10, "Population:", 93, "   42", 7},   {20, "Cycle:", 77, "   1234", 7},      {30, "MemSpace:", 77, "    567", 3},
    {40, "Reaper:", 77, "  20000", 3},     {50, "E-Rate:", 77, "    -25", 3},     {60, "Rays:", 77, "   2000", 3},
    {110, "Slicer:", 93, "40000", 3},      {120, "Age-Its:", 101, " 255", 3},     {130, "ReapRange:", 101, "  40", 3},
    {140, "Extern-Code:", 101, " 1/7", 3}, {160, "Search:", 85, "  M300", 3},     {170, "Write-R:", 101, "  On", 3},
    {180, "Bad-Birth:", 101, " -10", 3},   {190, "GoodBirth:", 101, "   5", 3},   {210, "Banker:", 101, " Off", 3},
    {220, "B-Name:", 61, "   MYBANK", 3},  {230, "Auto-Update:", 101, " Off", 3}, {240, "Auto-Save:", 101, "  On", 3},
    {250, "Save-Time:", 85, "   200", 3},  {260, "Last-Save:", 85, "    30", 3},  {320, "Blue:", 85, "     1", 9},
    {330, "Green:", 85, "     2", 10},     {340, "Cyan:", 85, "     3", 11},      {350, "Red:", 85, "     4", 12},
    {360, "Purple:", 85, "     5", 13},    {370, "Brown:", 85, "     6", 6},      {380, "White:", 85, "    -7", 7},
    {410, "Instructions:", 0, "", 3},
};

// Reads back as many characters as are expected, so text running on beyond them goes unnoticed.
std::string Shown(const Framebuffer& fb, int x, int y, const std::string& expected, uint8_t colour) {
  return TextAt(fb, x, y, static_cast<int>(expected.size()), colour);
}

TEST(StatusPanel, AFullDrawShowsEveryLabelAndValueInItsPlaceAndColour) {
  GraphicsRig rig;
  SetPanelValues(*rig.world, rig.ui->screen.clock);
  DrawStatusPanel(*rig.world, *rig.ui);
  for (const Row& row : fullRows) {
    EXPECT_EQ(Shown(rig.fb(), 5, row.y, row.label, 3), row.label);
    if (row.valueX != 0) {
      EXPECT_EQ(Shown(rig.fb(), row.valueX, row.y, row.value, row.colour), row.value) << row.label;
    }
  }
  EXPECT_EQ(Shown(rig.fb(), 5, 420, "      0000012345", 3), "      0000012345");
  EXPECT_EQ(Shown(rig.fb(), 5, 450, "10:30:15 07/04", 7), "10:30:15 07/04");
  EXPECT_EQ(Shown(rig.fb(), 5, 460, "14:05 07/04/93", 7), "14:05 07/04/93");
  EXPECT_TRUE(rig.ui->screenFlags.panelDrawn);
}

TEST(StatusPanel, LaterDrawsShowOnlyTheChangingValues) {
  GraphicsRig rig;
  SetPanelValues(*rig.world, rig.ui->screen.clock);
  DrawStatusPanel(*rig.world, *rig.ui);
  ClearScreen(rig.fb());
  engine::World& w = *rig.world;
  w.counters.population = 1000;
  w.settings.reaperThreshold = 1;
  w.settings.banker = true;
  w.counters.colourCount[3] = 77;
  DrawStatusPanel(w, *rig.ui);

  const Row changing[] = {
      {10, "", 93, " 1000", 7},   {20, "", 77, "   1234", 7}, {30, "", 77, "    567", 3},
      {210, "", 101, "  On", 3},  {230, "", 101, " Off", 3},  {240, "", 101, "  On", 3},
      {250, "", 85, "   200", 3}, {260, "", 85, "    30", 3}, {350, "", 85, "    77", 12},
  };
  for (const Row& row : changing)
    EXPECT_EQ(Shown(rig.fb(), row.valueX, row.y, row.value, row.colour), row.value) << row.y;
  for (const Row& row : fullRows) EXPECT_EQ(Shown(rig.fb(), 5, row.y, "?", 3), "?") << row.label << " redrawn";
  EXPECT_EQ(Shown(rig.fb(), 77, 40, "?", 3), "?") << "Reaper redrawn";
  EXPECT_EQ(Shown(rig.fb(), 61, 220, "?", 3), "?") << "B-Name redrawn";

  // A shrinking value is filled to its width, over a black bar: no stale digit stays.
  w.counters.population = 999;
  DrawStatusPanel(w, *rig.ui);
  EXPECT_EQ(Shown(rig.fb(), 93, 10, "  999", 7), "  999");
  // A wider value runs on to the right from the same place and is not cut.
  w.counters.population = 123456;
  DrawStatusPanel(w, *rig.ui);
  EXPECT_EQ(Shown(rig.fb(), 93, 10, "123456", 7), "123456");
}

TEST(StatusPanel, FieldsAreDrawnOverABlackBarOnePixelLargerThanTheText) {
  GraphicsRig rig;
  SetFillColor(rig.fb(), 15);
  FillRectangle(rig.fb(), 0, 0, 60, 30);
  DrawField(*rig.ui, 10, 10, "ab", 3);
  EXPECT_EQ(TextAt(rig.fb(), 10, 10, 2, 3), "ab");
  for (int x = 10; x <= 26; ++x) EXPECT_EQ(GetPixel(rig.fb(), x, 18), 0) << x;  // the row below the glyphs
  for (int y = 11; y <= 18; ++y) EXPECT_EQ(GetPixel(rig.fb(), 26, y), 0) << y;  // the column after them
  EXPECT_EQ(GetPixel(rig.fb(), 27, 10), 15);
  EXPECT_EQ(GetPixel(rig.fb(), 10, 19), 15);
  EXPECT_EQ(GetPixel(rig.fb(), 9, 10), 15);
}

TEST(StatusPanel, NothingIsDrawnWhileTheScreenIsOffOrClosed) {
  for (const bool shown : {false, true}) {
    GraphicsRig rig;
    rig.ui->screenFlags.screenShown = shown;
    rig.ui->screenFlags.graphicsActive = !shown;
    DrawStatusPanel(*rig.world, *rig.ui);
    DrawField(*rig.ui, 10, 10, "ab", 3);
    EXPECT_EQ(std::count(rig.fb().pixels.begin(), rig.fb().pixels.end(), 0), screenWidth * screenHeight);
    EXPECT_FALSE(rig.ui->screenFlags.panelDrawn);
  }
}

TEST(StatusPanel, TheInstructionCountChangesEveryFifthCycleUnderAutoUpdate) {
  struct Case {
    bool autoUpdate;
    int32_t cycleCount;
    bool drawn;
  };
  const Case cases[] = {{true, 10, true}, {true, 7, false}, {true, -5, true}, {false, 7, true}};
  for (const Case& c : cases) {
    GraphicsRig rig;
    rig.world->settings.autoUpdate = c.autoUpdate;
    rig.world->counters.cycleCount = c.cycleCount;
    rig.world->counters.instructionBillions = 3;
    rig.world->counters.instructionCount = 5;
    rig.ui->screenFlags.panelDrawn = true;
    DrawStatusPanel(*rig.world, *rig.ui);
    const std::string shown = Shown(rig.fb(), 5, 420, "      3000000005", 3);
    EXPECT_EQ(shown == "      3000000005", c.drawn) << c.autoUpdate << " " << c.cycleCount << ": " << shown;
  }
}

TEST(StatusPanel, MinutesSinceTheLastSaveJumpAfterMidnight) {
  GraphicsRig rig;
  rig.ui->screen.clock.fixed = common::ClockReading{1993, 7, 5, 1, 0, 0, 0, 0};
  // Only the minutes of the day are compared, and the sign is dropped: at 0:00 a save made at
  // minute 1430 shows as 1430, not as the 10 minutes that have really passed.
  rig.world->counters.lastSaveMinute = 23 * 60 + 50;
  DrawStatusPanel(*rig.world, *rig.ui);
  EXPECT_EQ(Shown(rig.fb(), 85, 260, "  1430", 3), "  1430");
}

TEST(StatusPanel, TheSizeLegendComesWithAFullDrawInSizeModeOnly) {
  const std::string block(2, static_cast<char>(219));
  for (const uint8_t mode : {1, 2}) {
    GraphicsRig rig;
    rig.world->settings.colorMode = mode;
    // Seven thresholds are set but the legend has six entries, so the 99 has no place in the
    // expected texts.
    rig.world->settings.sizeThreshold = {80, 45, -3, 0, 12345, 9, 99};
    DrawStatusPanel(*rig.world, *rig.ui);
    const std::string expected[] = {"80", "45", "-3", "0", "12345", "9"};
    // Entry i stands at x 80 * i + 80 in colour i: the first reads two blocks and " = 80" at x 160
    // in colour 1. In mode 1 none of them may appear.
    for (int i = 1; i <= 6; ++i) {
      const std::string text = block + " = " + expected[i - 1];
      const std::string shown = Shown(rig.fb(), 80 * i + 80, 465, text, static_cast<uint8_t>(i));
      EXPECT_EQ(shown == text, mode == 2) << "mode " << int{mode} << " entry " << i << ": " << shown;
    }
    // The second layer leaves the legend alone.
    ClearScreen(rig.fb());
    DrawStatusPanel(*rig.world, *rig.ui);
    EXPECT_EQ(Shown(rig.fb(), 160, 465, "?", 1), "?");
  }
}

}  // namespace
}  // namespace poolsim::ui
