#include "ui/pool_map.h"

#include <gtest/gtest.h>

#include <vector>

#include "engine/reaper.h"
#include "engine/startup.h"
#include "graphics_fixture.h"
#include "tests/genomes/ancestor_runs.h"

namespace poolsim::ui {
namespace {

using testing::GraphicsRig;

// The colour of an address's block when all four pixels agree, else -1.
int BlockColor(const Framebuffer& fb, int32_t address) {
  const MapRect r = MapCellRect(address);
  // The top left pixel is the reference for the other three. Colours are unsigned bytes, so -1
  // cannot be mistaken for one.
  const uint8_t c = GetPixel(fb, r.x1, r.y1);
  for (int y = r.y1; y <= r.y2; ++y)
    for (int x = r.x1; x <= r.x2; ++x)
      if (GetPixel(fb, x, y) != c) return -1;
  return c;
}

// Lists the blocks in address order, so one comparison covers a whole genome and a failure shows
// which word is off.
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
      {0, {138, 1, 139, 2}},   {1, {140, 1, 141, 2}},         {249, {636, 1, 637, 2}},
      {250, {138, 4, 139, 5}}, {31999, {636, 382, 637, 383}},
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
  // In strain mode colour 4 gives 4 inside and 4 + 8 = 12 at the ends. In size mode the ends are
  // 14 and the inside is the number of the last entry from 1 to 6 whose value equals the length,
  // or 7 when none does: length 4 with entries 2 and 5 both at 4 gives 5.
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
    // Entries are numbered from 1, but the array starts at 0.
    for (const auto& [entry, value] : c.thresholds) rig.world->settings.sizeThreshold[entry - 1] = value;
    engine::Cell& cell = rig.PlaceCell(1, 500, c.length, 4);
    cell.daughterStart = 600;
    cell.daughterLength = 3;
    DrawCell(*rig.world, *rig.ui, 1);
    EXPECT_EQ(BlockColors(rig.fb(), 500, c.length), c.expected) << c.what;
    EXPECT_EQ(BlockColors(rig.fb(), 600, 3), std::vector<int>({8, 8, 8})) << c.what;
    // The words just before and just after the genome must stay black, which catches a length that
    // is off by one.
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
  // Part 0 erases genome and daughter, 1 the genome only and 2 the daughter only. What stays keeps
  // its drawn colours: 9 at the ends and 1 inside for the genome, 8 for the daughter.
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
    rig.ui->screenFlags.screenShown = shown;
    rig.ui->screenFlags.graphicsActive = !shown;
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
  // The genome claims words up to 32389, so the last pool word lies inside it and gets the plain
  // colour 5, not the bright 13 of an end.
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
  // KillCell is given the world but no UI state, so blocks turning black show that it reached the
  // map through the hooks.
  engine::KillCell(*rig.world, 7);
  EXPECT_EQ(BlockColors(rig.fb(), 2000, 4), std::vector<int>({0, 0, 0, 0}));
}

// The map as it was drawn before its colours were kept apart: every call paints its blocks at once.
struct PaintedAtOnce {
  Framebuffer fb;
  int staleErasures = 0;  // erasures of free slots, whose records may name words live cells hold

  void Paint(int32_t first, int32_t count) {
    for (int32_t a = first; a < first + count && a < engine::poolSize; ++a) {
      const MapRect r = MapCellRect(a);
      DrawRectangle(fb, r.x1, r.y1, r.x2, r.y2);
    }
  }
  void Draw(const engine::World& world, uint16_t slot) {
    const engine::Cell& c = world.cells[slot];
    const uint8_t mode = world.settings.colorMode;
    for (int32_t a = c.start; a < c.start + c.length; ++a) {
      int color = 7;
      if (mode == 1) color = c.color;
      if (mode == 2) {
        for (int j = 1; j <= 6; ++j)
          if (world.settings.sizeThreshold[j - 1] == c.length) color = j;
      }
      const bool end = a == c.start || a == c.start + c.length - 1;
      if (end && mode == 1) color = c.color + 8;
      if (end && mode == 2) color = 14;
      SetColor(fb, color);
      Paint(a, 1);
    }
    SetColor(fb, 8);
    Paint(c.daughterStart, c.daughterLength);
  }
  void Erase(const engine::World& world, uint16_t slot, uint16_t part) {
    const engine::Cell& c = world.cells[slot];
    staleErasures += c.alive == 0;
    SetColor(fb, 0);
    if (part == 0 || part == 1) Paint(c.start, c.length);
    if (part == 0 || part == 2) Paint(c.daughterStart, c.daughterLength);
  }
};

// Both hooks feed the map and the painting at once, in the order the engine calls them.
struct BothMaps {
  UiState* ui;
  PaintedAtOnce* atOnce;
};

void InstallBothMaps(engine::World& world, BothMaps& both) {
  world.hooks.drawContext = &both;
  world.hooks.drawCell = [](void* context, engine::World& w, uint16_t slot) {
    auto& b = *static_cast<BothMaps*>(context);
    DrawCell(w, *b.ui, slot);
    b.atOnce->Draw(w, slot);
  };
  world.hooks.eraseCell = [](void* context, engine::World& w, uint16_t slot, uint16_t part) {
    auto& b = *static_cast<BothMaps*>(context);
    EraseCell(w, *b.ui, slot, part);
    b.atOnce->Erase(w, slot, part);
  };
}

// The addresses whose blocks differ between the two pictures, at most a few.
std::vector<int32_t> DifferingWords(const Framebuffer& a, const Framebuffer& b) {
  std::vector<int32_t> differing;
  for (int32_t address = 0; address < engine::poolSize && differing.size() < 5; ++address) {
    if (BlockColor(a, address) != BlockColor(b, address)) differing.push_back(address);
  }
  return differing;
}

TEST(PoolMap, ColoursPaintedWhenAPictureIsNeededShowWhatPaintingAtEveryCallShowed) {
  // A run of the one-ended pair grants, divides, gives up areas and kills thousands of times,
  // and the reaper erases free slots whose stale records black out words of live cells. Pictures
  // taken at uneven moments, and after the C key's clearing and the rebuild, must all show the map
  // exactly as painting at every call left it.
  for (const uint8_t colorMode : {1, 2}) {
    GraphicsRig rig;
    engine::World& world = *rig.world;
    engine::SetDefaults(world, 0);
    world.settings.colorMode = colorMode;
    world.counters.highestSlot = 0;
    genomes_test::LoadAncestorPair(world, poolsim::testing::oneEndedPair);
    world.counters.highestSlot = 2;
    PaintedAtOnce atOnce;
    BothMaps both{rig.ui.get(), &atOnce};
    InstallBothMaps(world, both);
    for (const uint16_t slot : {uint16_t{1}, uint16_t{2}}) world.hooks.drawCell(world.hooks.drawContext, world, slot);

    int pictures = 0;
    int liveWordsBlack = 0;
    genomes_test::RunUntilCycle(world, 5000, [&](const engine::World& w) {
      const int32_t cycle = w.counters.cycleCount;
      if (cycle % 1000 == 250) {
        // As the reaper does when its queue names a slot already free.
        for (uint16_t slot = 1; slot <= w.counters.highestSlot; ++slot)
          if (w.cells[slot].alive == 0) engine::KillCell(world, slot);
        const Framebuffer& shown = rig.fb();
        for (uint16_t slot = 1; slot <= engine::slotCount; ++slot) {
          const engine::Cell& c = w.cells[slot];
          if (c.alive == 0) continue;
          for (int32_t a = c.start; a < c.start + c.length; ++a) liveWordsBlack += BlockColor(shown, a) == 0;
        }
      }
      if (cycle == 4600) {
        DisplayOff(*rig.ui);
        ClearScreen(atOnce.fb);
        EXPECT_EQ(DifferingWords(rig.fb(), atOnce.fb), std::vector<int32_t>{}) << "cleared at cycle " << cycle;
        DisplayOn(world, *rig.ui);
        for (uint16_t slot = 1; slot <= engine::slotCount; ++slot)
          if (w.cells[slot].alive != 0) atOnce.Draw(w, slot);
      }
      if (cycle % 97 != 0 && cycle % 101 != 0) return;
      ++pictures;
      EXPECT_EQ(DifferingWords(rig.fb(), atOnce.fb), std::vector<int32_t>{}) << "cycle " << cycle;
    });
    EXPECT_EQ(DifferingWords(rig.fb(), atOnce.fb), std::vector<int32_t>{}) << "at the end";
    EXPECT_GT(pictures, 50);
    EXPECT_GT(atOnce.staleErasures, 0) << "colorMode " << int{colorMode};
    EXPECT_GT(liveWordsBlack, 0) << "colorMode " << int{colorMode} << ": no erasure of a free slot reached a live cell";
  }
}

}  // namespace
}  // namespace poolsim::ui
