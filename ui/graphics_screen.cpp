#include "ui/graphics_screen.h"

#include "ui/pool_map.h"
#include "ui/status_panel.h"

namespace poolsim::ui {
namespace {

constexpr uint8_t frameColor = 9;
constexpr uint8_t commandBarColor = 3;
constexpr int helixLeft = 575;
constexpr int helixTop = 388;

// Clearing covers every block of the map, so colours not yet painted are dropped.
void ClearGraphics(Screen& screen) {
  DropMapLayer(screen.poolMap);
  ClearScreen(screen.framebuffer);
}

}  // namespace

void OpenGraphics(UiState& ui) {
  ui.screenFlags.screenShown = true;
  ui.screenFlags.graphicsActive = true;
  ui.screenFlags.panelDrawn = false;
  ClearGraphics(ui.screen);
  ShowGraphics(ui.screen);
}

void CloseGraphics(UiState& ui) {
  ui.screenFlags.graphicsActive = false;
  TextScreen& text = ui.screen.text;
  SetWindow(text, 1, 1, textColumns, textRows);
  SetTextColor(text, 7);
  SetBackgroundColor(text, 0);
  ClearWindow(text);
  ShowText(ui.screen);
}

void RedrawScreen(engine::World& world, UiState& ui) {
  Framebuffer& framebuffer = ui.screen.framebuffer;
  SetTextJustify(framebuffer, Justify::leftTop);
  ClearGraphics(ui.screen);
  SetColor(framebuffer, frameColor);
  DrawRectangle(framebuffer, 137, 0, 639, 386);    // pool map
  DrawRectangle(framebuffer, 0, 0, 137, 479);      // status panel
  DrawRectangle(framebuffer, 137, 386, 639, 479);  // command bar
  PutImage(framebuffer, helixLeft, helixTop, ui.helixImage);
  SetColor(framebuffer, frameColor);
  DrawRectangle(framebuffer, 580, 386, 639, 432);  // around the splash picture
  for (int slot = 1; slot <= engine::slotCount; ++slot) {
    if (world.cells[slot].alive != 0) DrawCell(world, ui, static_cast<uint16_t>(slot));
  }
  SetColor(framebuffer, commandBarColor);
  DrawText(framebuffer, 140, 388, "A-Auto update;  B-Banker;    M-Menu;    P-Pause;");
  DrawText(framebuffer, 140, 397, "C-Clear;        V-ViewGenes  U-Update;  Q-Quit;");
  DrawText(framebuffer, 140, 406, "S-Save;         L-Load;");
  ui.screenFlags.panelDrawn = false;
  DrawStatusPanel(world, ui);
}

void DisplayOn(engine::World& world, UiState& ui) {
  if (ui.screenFlags.screenShown) return;
  ui.screenFlags.screenShown = true;
  RedrawScreen(world, ui);
}

void DisplayOff(UiState& ui) {
  if (!ui.screenFlags.screenShown) return;
  ui.screenFlags.screenShown = false;
  ClearGraphics(ui.screen);
}

}  // namespace poolsim::ui
