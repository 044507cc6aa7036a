// A world with the graphics screen open on an in-memory framebuffer, a font whose glyphs can be
// read back as text, and a backend that stands in for the operator while the program waits.
#pragma once

#include <deque>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/world.h"
#include "ui/backend.h"
#include "ui/framebuffer.h"
#include "ui/graphics_screen.h"
#include "ui/ui_state.h"
#include "ui_test_support.h"

namespace poolsim::ui::testing {

// Every glyph is a full top row, which shows where a character was drawn and in which colour,
// and its code in the second row, which tells which character it was. Other rows are empty.
inline Font CodeFont() {
  Font font;
  font.height = 8;
  font.rows.assign(256 * 8, 0);
  for (int code = 0; code < 256; ++code) {
    font.rows[static_cast<size_t>(code) * 8] = 0xFF;
    font.rows[static_cast<size_t>(code) * 8 + 1] = static_cast<uint8_t>(code);
  }
  return font;
}

// The count characters drawn in colour with their top-left corner at (x, y); '?' where no glyph
// of that colour stands.
inline std::string TextAt(const Framebuffer& fb, int x, int y, int count, uint8_t colour) {
  std::string text;
  for (int i = 0; i < count; ++i) {
    const int left = x + 8 * i;
    uint8_t code = 0;
    bool glyph = true;
    for (int bit = 0; bit < 8; ++bit) {
      glyph = glyph && GetPixel(fb, left + bit, y) == colour;
      if (GetPixel(fb, left + bit, y + 1) == colour) code = static_cast<uint8_t>(code | (0x80 >> bit));
    }
    text += glyph ? static_cast<char>(code) : '?';
  }
  return text;
}

// Stands in for the operator: each wait for a key hands over the next answer and records the
// framebuffer as it was while the program waited.
class ScreenWatchingOperator final : public Backend {
 public:
  explicit ScreenWatchingOperator(std::vector<std::string> answers = {}) : answers_(answers.begin(), answers.end()) {}

  void Present(const Screen&) override {}
  void Poll(Screen&) override {}
  bool WaitForInput(Screen& screen) override {
    seenWhileWaiting.push_back(screen.framebuffer.pixels);
    textWhileWaiting.push_back(screen.text);
    if (answers_.empty()) return false;
    PushKeys(screen, answers_.front());
    answers_.pop_front();
    return true;
  }
  void CollectTypedAhead(Screen&) override {}
  bool InputEnded() const override { return answers_.empty(); }
  std::string InputEndedMessage() const override { return "the test's operator has no answers left"; }
  std::chrono::microseconds PollInterval() const override { return std::chrono::microseconds(0); }

  std::vector<decltype(Framebuffer::pixels)> seenWhileWaiting;
  std::vector<TextScreen> textWhileWaiting;

 private:
  std::deque<std::string> answers_;
};

struct GraphicsRig {
  GraphicsRig() : world(std::make_unique<engine::World>()), ui(std::make_unique<UiState>()) {
    ui->screen.framebuffer.font = CodeFont();
    ui->screen.textFont = BlockFont(16);
    OpenGraphics(*ui);
  }
  void Answer(std::vector<std::string> answers) {
    backend = std::make_unique<ScreenWatchingOperator>(std::move(answers));
    ui->screen.backend = backend.get();
  }
  // The framebuffer as a picture of it would show it: with the pool map painted.
  Framebuffer& fb() {
    PaintPoolMap(ui->screen);
    return ui->screen.framebuffer;
  }
  engine::Cell& PlaceCell(uint16_t slot, uint16_t start, uint16_t length, uint8_t color) {
    engine::Cell& cell = world->cells[slot];
    cell.alive = 1;
    cell.start = start;
    cell.length = length;
    cell.color = color;
    return cell;
  }

  std::unique_ptr<engine::World> world;
  std::unique_ptr<UiState> ui;
  std::unique_ptr<ScreenWatchingOperator> backend;
};

}  // namespace poolsim::ui::testing
