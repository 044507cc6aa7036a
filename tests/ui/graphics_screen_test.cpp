#include "ui/graphics_screen.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "graphics_fixture.h"
#include "ui/message_box.h"
#include "ui/pool_map.h"

namespace poolsim::ui {
namespace {

using testing::GraphicsRig;
using testing::TextAt;

bool AllBlack(const Framebuffer& fb) {
  return std::all_of(fb.pixels.begin(), fb.pixels.end(), [](uint8_t p) { return p == 0; });
}

TEST(RedrawScreen, RebuildsFramesPictureCellsCommandBarAndPanelFromNothing) {
  GraphicsRig rig;
  rig.ui->helixImage = Image{64, 45, std::vector<uint8_t>(64 * 45, 13)};
  rig.PlaceCell(5, 0, 3, 2);
  rig.PlaceCell(6, 10, 3, 3).alive = 0;
  SetFillColor(rig.fb(), 15);
  FillRectangle(rig.fb(), 0, 0, 639, 479);
  rig.ui->screenFlags.panelDrawn = true;

  RedrawScreen(*rig.world, *rig.ui);
  const Framebuffer& fb = rig.fb();
  struct Point {
    int x, y, colour;
  };
  // clang-format off
  const Point points[] = {
      // the three frames
      {137, 0, 9}, {639, 0, 9}, {639, 386, 9}, {400, 386, 9}, {0, 0, 9}, {0, 479, 9}, {137, 479, 9},
      {137, 200, 9}, {639, 479, 9}, {400, 479, 9},
      // the still picture, and the frame drawn over its right part
      {575, 388, 13}, {579, 432, 13}, {580, 400, 9}, {600, 432, 9}, {638, 420, 13}, {600, 420, 13},
      // the live cell drawn, the dead one and the rest of the map black
      {138, 1, 10}, {140, 1, 2}, {142, 2, 10}, {158, 1, 0}, {300, 200, 0}, {138, 3, 0},
  };
  // clang-format on
  for (const Point& p : points) EXPECT_EQ(GetPixel(fb, p.x, p.y), p.colour) << p.x << "," << p.y;
  const std::string bar[] = {"A-Auto update;  B-Banker;    M-Menu;    P-Pause;",
                             "C-Clear;        V-ViewGenes  U-Update;  Q-Quit;", "S-Save;         L-Load;"};
  for (int i = 0; i < 3; ++i) EXPECT_EQ(TextAt(fb, 140, 388 + 9 * i, static_cast<int>(bar[i].size()), 3), bar[i]);
  EXPECT_EQ(TextAt(fb, 5, 40, 7, 3), "Reaper:") << "a full panel draw";
  EXPECT_TRUE(rig.ui->screenFlags.panelDrawn);
}

TEST(GraphicsScreen, ClosingShowsAClearedTextScreenAndOpeningAClearedGraphicsScreen) {
  GraphicsRig rig;
  TextScreen& text = rig.ui->screen.text;
  SetWindow(text, 10, 10, 20, 12);
  SetTextColor(text, 14);
  SetBackgroundColor(text, 1);
  WriteText(text, "left over");
  CloseGraphics(*rig.ui);
  EXPECT_FALSE(rig.ui->screenFlags.graphicsActive);
  EXPECT_FALSE(rig.ui->screen.graphicsShown);
  EXPECT_EQ(RowText(text, 10), std::string(80, ' '));
  EXPECT_EQ((std::vector<int>{text.window.x1, text.window.y1, text.window.x2, text.window.y2}),
            (std::vector<int>{1, 1, 80, 25}));
  EXPECT_EQ(CellAt(text, 15, 10).background, 0);
  WriteText(text, "x");
  EXPECT_EQ(CellAt(text, 1, 1).character, 'x');
  EXPECT_EQ(CellAt(text, 1, 1).foreground, 7);

  rig.ui->screenFlags.screenShown = false;
  rig.ui->screenFlags.panelDrawn = true;
  PutPixel(rig.fb(), 5, 5, 3);
  OpenGraphics(*rig.ui);
  EXPECT_TRUE(rig.ui->screenFlags.graphicsActive && rig.ui->screenFlags.screenShown);
  EXPECT_FALSE(rig.ui->screenFlags.panelDrawn);
  EXPECT_TRUE(rig.ui->screen.graphicsShown);
  EXPECT_TRUE(AllBlack(rig.fb()));
}

TEST(GraphicsScreen, DisplayOffBlacksOutAndDisplayOnRebuildsOnlyWhenOff) {
  GraphicsRig rig;
  RedrawScreen(*rig.world, *rig.ui);
  DisplayOff(*rig.ui);
  EXPECT_FALSE(rig.ui->screenFlags.screenShown);
  EXPECT_TRUE(AllBlack(rig.fb()));
  PutPixel(rig.fb(), 300, 300, 12);  // the bouncing picture, say
  DisplayOff(*rig.ui);
  EXPECT_EQ(GetPixel(rig.fb(), 300, 300), 12) << "already off: nothing happens";

  DisplayOn(*rig.world, *rig.ui);
  EXPECT_TRUE(rig.ui->screenFlags.screenShown);
  EXPECT_EQ(GetPixel(rig.fb(), 300, 300), 0);
  EXPECT_EQ(GetPixel(rig.fb(), 137, 0), 9);
  PutPixel(rig.fb(), 300, 300, 12);
  DisplayOn(*rig.world, *rig.ui);
  EXPECT_EQ(GetPixel(rig.fb(), 300, 300), 12) << "already on: no rebuild";
}

TEST(MessageBox, WaitsForAKeyAndPutsBackExactlyWhatItCovered) {
  for (const bool shown : {true, false}) {
    GraphicsRig rig;
    rig.Answer({"x", "y"});
    rig.ui->screenFlags.screenShown = shown;  // drawn whatever the display state
    for (int y = 0; y < screenHeight; ++y)
      for (int x = 0; x < screenWidth; ++x) PutPixel(rig.fb(), x, y, (x * 7 + y) % 16);
    const auto before = rig.fb().pixels;
    // A cell drawn just before the box shows under it while it is up and again once it is gone.
    rig.world->settings.colorMode = 1;
    rig.PlaceCell(1, 35 * mapColumns + 50, 3, 2);
    DrawCell(*rig.world, *rig.ui, 1);
    const MapRect cellStart = MapCellRect(35 * mapColumns + 50);
    testing::PushKeys(rig.ui->screen, "Q");  // typed before the box: discarded, it does not close it

    ShowMessageBox(*rig.ui, "Paused!");

    ASSERT_EQ(rig.backend->seenWhileWaiting.size(), 1u);
    Framebuffer seen = rig.fb();
    seen.pixels = rig.backend->seenWhileWaiting[0];
    const struct {
      int x, y, colour;
    } points[] = {{220, 100, 4}, {224, 104, 4}, {420, 130, 4}, {416, 126, 4},
                  {225, 105, 1}, {415, 125, 1}, {300, 120, 1}};
    for (const auto& p : points) EXPECT_EQ(GetPixel(seen, p.x, p.y), p.colour) << p.x << "," << p.y;
    EXPECT_EQ(GetPixel(seen, cellStart.x1, cellStart.y1), 1) << "the box covers the cell";
    EXPECT_EQ(GetPixel(seen, 219, 100), before[100 * screenWidth + 219]);
    EXPECT_EQ(GetPixel(seen, 421, 130), before[130 * screenWidth + 421]);
    // Centred both ways on (320, 105) and (320, 115).
    EXPECT_EQ(TextAt(seen, 320 - 28, 105 - 4, 7, 14), "Paused!");
    EXPECT_EQ(TextAt(seen, 320 - 100, 115 - 4, 25, 7), "Press any key to continue");

    auto expected = before;
    for (int i = 0; i < 3 && shown; ++i) {
      const MapRect r = MapCellRect(35 * mapColumns + 50 + i);
      for (int y = r.y1; y <= r.y2; ++y)
        for (int x = r.x1; x <= r.x2; ++x) expected[static_cast<size_t>(y) * screenWidth + x] = i == 1 ? 2 : 10;
    }
    EXPECT_EQ(rig.fb().pixels, expected);
    EXPECT_EQ(rig.fb().justify, Justify::leftTop);
    EXPECT_FALSE(common::KeyWaiting(rig.ui->screen.keys)) << "the answer was taken, the next not yet asked for";
  }
}

}  // namespace
}  // namespace poolsim::ui
