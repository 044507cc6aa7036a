#include "ui/pool_map.h"

#include <gtest/gtest.h>

#include <vector>

#include "engine/reaper.h"
#include "graphics_fixture.h"

namespace poolsim::ui {
namespace {

using testing::GraphicsRig;

// The colour of an address's block when all four pixels agree, else -1.
int BlockColor(const Framebuffer& fb, int32_t address) {
  const MapRect r = MapCellRect(address);
  const uint8_t c = GetPixel(fb, r.x1, r.y1);
  for (int y = r.y1; y <= r.y2; ++y)
    for (int x = r.x1; x <= r.x2; ++x)
      if (GetPixel(fb, x, y) != c) return -1;
  return c;
}

std::vector<int> BlockColors(const Framebuffer& fb, int32_t first, int32_t count) {
  std::vector<int> colors;
  for (int32_t a = first; a < first + count; ++a) colors.push_back(BlockColor(fb, a));
  return colors;
}

TEST(PoolMap, BlocksSitInTwoHundredFiftyColumnsWithABlackLineBetweenRows) {
  struct Case {
    int32_t address;
    MapRect expected;
  };
  const Case cases[] = {
      {0, {138, 1, 139, 2}},
      {1, {140, 1, 141, 2}},
      {249, {636, 1, 637, 2}},
      {250, {138, 4, 139, 5}},
      {31999, {636, 382, 637, 383}},
  };
  for (const Case& c : cases) {
    const MapRect r = MapCellRect(c.address);
    EXPECT_EQ(std::vector<int>({r.x1, r.y1, r.x2, r.y2}),
              std::vector<int>({c.expected.x1, c.expected.y1, c.expected.x2, c.expected.y2}))
        << "address " << c.address;
  }

  // A whole row of the map painted leaves the line below it black and touches nothing beside it.
  GraphicsRig rig;
  rig.PlaceCell(1, 250, 250, 2);
  DrawCell(*rig.world, *rig.ui, 1);
  for (int x = 130; x < 640; ++x) {
    EXPECT_EQ(GetPixel(rig.fb(), x, 3), 0) << x;
    EXPECT_EQ(GetPixel(rig.fb(), x, 6), 0) << x;
    EXPECT_EQ(GetPixel(rig.fb(), x, 4) != 0, x >= 138 && x <= 637) << x;
  }
}

TEST(PoolMap, GenomeColoursFollowTheColourMode) {
  struct Case {
    const char* what;
    uint8_t colorMode;
    uint16_t length;
    std::vector<std::pair<int, int16_t>> thresholds;  // entry 1..7, value
    std::vector<int> expected;                        // genome blocks, first to last
  };
  const Case cases[] = {
      {"strain: bright ends, own colour inside", 1, 3, {}, {12, 4, 12}},
      {"strain: a one-word genome is all end", 1, 1, {}, {12}},
      {"strain: two words are both ends", 1, 2, {}, {12, 12}},
      {"size: no entry matches", 2, 5, {{1, 4}, {6, 6}}, {14, 7, 7, 7, 14}},
      {"size: the last matching entry wins", 2, 4, {{2, 4}, {5, 4}}, {14, 5, 5, 14}},
      {"size: entry 7 is not one of the six", 2, 3, {{7, 3}}, {14, 7, 14}},
      {"size: -1 is not the length 65535", 2, 3, {{1, -1}}, {14, 7, 14}},
      {"other mode: all light grey", 3, 3, {}, {7, 7, 7}},
  };
  for (const Case& c : cases) {
    GraphicsRig rig;
    rig.world->settings.colorMode = c.colorMode;
    for (const auto& [entry, value] : c.thresholds) rig.world->settings.sizeThreshold[entry - 1] = value;
    engine::Cell& cell = rig.PlaceCell(1, 500, c.length, 4);
    cell.daughterStart = 600;
    cell.daughterLength = 3;
    DrawCell(*rig.world, *rig.ui, 1);
    EXPECT_EQ(BlockColors(rig.fb(), 500, c.length), c.expected) << c.what;
    EXPECT_EQ(BlockColors(rig.fb(), 600, 3), std::vector<int>({8, 8, 8})) << c.what;
    EXPECT_EQ(BlockColor(rig.fb(), 499), 0) << c.what;
    EXPECT_EQ(BlockColor(rig.fb(), 500 + c.length), 0) << c.what;
  }
}

TEST(PoolMap, EraseBlacksOutTheChosenPartsOnly) {
  struct Case {
    uint16_t part;
    std::vector<int> genome;
    std::vector<int> daughter;
  };
  const Case cases[] = {
      {0, {0, 0, 0}, {0, 0}},
      {1, {0, 0, 0}, {8, 8}},
      {2, {9, 1, 9}, {0, 0}},
  };
  for (const Case& c : cases) {
    GraphicsRig rig;
    engine::Cell& cell = rig.PlaceCell(3, 1000, 3, 1);
    cell.daughterStart = 1003;
    cell.daughterLength = 2;
    DrawCell(*rig.world, *rig.ui, 3);
    // A free slot is erased by what its record still names.
    cell.alive = 0;
    EraseCell(*rig.world, *rig.ui, 3, c.part);
    EXPECT_EQ(BlockColors(rig.fb(), 1000, 3), c.genome) << "part " << c.part;
    EXPECT_EQ(BlockColors(rig.fb(), 1003, 2), c.daughter) << "part " << c.part;
  }
}

TEST(PoolMap, NothingIsDrawnWhileTheScreenIsOffOrClosed) {
  for (const bool shown : {false, true}) {
    GraphicsRig rig;
    rig.PlaceCell(1, 0, 5, 2);
    DrawCell(*rig.world, *rig.ui, 1);
    rig.world->screen.screenShown = shown;
    rig.world->screen.graphicsActive = !shown;
    const auto before = rig.fb().pixels;
    rig.PlaceCell(2, 10, 5, 3);
    DrawCell(*rig.world, *rig.ui, 2);
    EraseCell(*rig.world, *rig.ui, 1, 0);
    EXPECT_EQ(rig.fb().pixels, before) << "screenShown " << shown;
  }
}

TEST(PoolMap, ARecordReachingPastThePoolPaintsOnlyPoolWords) {
  // A damaged save can hold any start; the words past 31999 would land on the map frame and the
  // command bar below it.
  GraphicsRig rig;
  engine::Cell& cell = rig.PlaceCell(1, 31990, 400, 5);
  cell.daughterStart = 65000;
  cell.daughterLength = 500;
  const auto before = rig.fb().pixels;
  DrawCell(*rig.world, *rig.ui, 1);
  EXPECT_EQ(BlockColor(rig.fb(), 31990), 13);
  EXPECT_EQ(BlockColor(rig.fb(), 31999), 5);
  for (int y = 384; y < screenHeight; ++y)
    for (int x = 0; x < screenWidth; ++x)
      ASSERT_EQ(GetPixel(rig.fb(), x, y), before[static_cast<size_t>(y) * screenWidth + x]) << x << "," << y;
}

TEST(PoolMap, TheEngineDrawsAndErasesThroughTheHooks) {
  GraphicsRig rig;
  InstallPoolMapHooks(*rig.world, *rig.ui);
  rig.PlaceCell(7, 2000, 4, 6);
  rig.world->hooks.drawCell(rig.world->hooks.drawContext, *rig.world, 7);
  EXPECT_EQ(BlockColors(rig.fb(), 2000, 4), std::vector<int>({14, 6, 6, 14}));
  engine::KillCell(*rig.world, 7);
  EXPECT_EQ(BlockColors(rig.fb(), 2000, 4), std::vector<int>({0, 0, 0, 0}));
}

}  // namespace
}  // namespace poolsim::ui
