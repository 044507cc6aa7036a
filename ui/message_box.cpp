#include "ui/message_box.h"

#include "ui/command_keys.h"

namespace poolsim::ui {

void ShowMessageBox(UiState& ui, const std::string& message) {
  Framebuffer& framebuffer = ui.screen.framebuffer;
  // The box covers part of the map and keeps what lay under it.
  PaintPoolMap(ui.screen);
  ui.boxSaveArea = CaptureImage(framebuffer, 220, 100, 420, 130);
  SetFillColor(framebuffer, 4);
  FillRectangle(framebuffer, 220, 100, 420, 130);
  SetFillColor(framebuffer, 1);
  FillRectangle(framebuffer, 225, 105, 415, 125);
  SetTextJustify(framebuffer, Justify::centreCentre);
  SetColor(framebuffer, 14);
  DrawText(framebuffer, 320, 105, message);
  SetColor(framebuffer, 7);
  DrawText(framebuffer, 320, 115, "Press any key to continue");
  SetTextJustify(framebuffer, Justify::leftTop);
  WaitKey(ui.screen);
  PutImage(framebuffer, 220, 100, ui.boxSaveArea);
}

}  // namespace poolsim::ui
