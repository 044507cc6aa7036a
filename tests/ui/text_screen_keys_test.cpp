// The command keys that leave the graphics screen for a text screen and come back.
#include <gtest/gtest.h>

#include "engine/world.h"
#include "operator_backend.h"
#include "ui/command_keys.h"
#include "ui/framebuffer.h"
#include "ui/graphics_screen.h"
#include "ui/ui_state.h"
#include "ui_test_support.h"

namespace poolsim::ui {
namespace {

using testing::MakeCell;
using testing::OperatorBackend;
using testing::Span;
using testing::Trimmed;

TEST(TextScreenKeys, MOpensTheMenuAndVTheCellViewerAndBothComeBackToARebuiltScreen) {
  struct Case {
    uint8_t key;
    int row;
    int column;
    const char* shown;
  };
  const Case cases[] = {{'M', 2, 3, "Menu:"}, {'V', 3, 42, "  Cell #7      Parent:"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    auto world = std::make_unique<engine::World>();
    auto ui = std::make_unique<UiState>();
    ui->screen.framebuffer.font = testing::BlockFont();
    OperatorBackend backend({"Q"});
    ui->screen.backend = &backend;
    world->cells[7] = MakeCell({.start = 100, .length = 30});
    OpenGraphics(*ui);
    RedrawScreen(*world, *ui);
    ClearScreen(ui->screen.framebuffer);

    HandleKeys(*world, *ui, c.key);
    ASSERT_EQ(backend.seen.size(), 1u);
    EXPECT_FALSE(backend.graphicsShown[0]);
    EXPECT_EQ(Trimmed(backend.seen[0], c.row, c.column, 79), c.shown);
    EXPECT_TRUE(ui->screen.graphicsShown);
    EXPECT_TRUE(ui->screenFlags.graphicsActive);
    EXPECT_EQ(GetPixel(ui->screen.framebuffer, 137, 0), 9);
    EXPECT_FALSE(world->counters.stopRequested);  // the Q stayed in the text screen
  }
}

}  // namespace
}  // namespace poolsim::ui
