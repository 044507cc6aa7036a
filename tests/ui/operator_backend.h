// A display for the text-screen tests: an operator who types one batch of keys each time the
// program waits, after looking at the screen. Every screen the operator saw is kept, colours and
// all, so a test can check what was shown before each batch was typed.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "engine/world.h"
#include "ui/backend.h"
#include "ui/screen.h"
#include "ui/text_screen.h"
#include "ui_test_support.h"

namespace poolsim::ui::testing {

// An extended key: 0, then its scan code.
inline std::string Extended(uint8_t scanCode) { return std::string(1, '\0') + static_cast<char>(scanCode); }
inline std::string Repeated(const std::string& keys, int times) {
  std::string all;
  for (int i = 0; i < times; ++i) all += keys;
  return all;
}

class OperatorBackend final : public Backend {
 public:
  explicit OperatorBackend(std::vector<std::string> batches) : batches_(std::move(batches)) {}

  void Present(const Screen&) override {}
  void Poll(Screen&) override {}
  bool WaitForInput(Screen& screen) override {
    if (next_ >= batches_.size()) return false;
    seen.push_back(screen.text);
    graphicsShown.push_back(screen.graphicsShown);
    PushKeys(screen, batches_[next_]);
    ++next_;
    return true;
  }
  void CollectTypedAhead(Screen&) override {}
  bool InputEnded() const override { return next_ >= batches_.size(); }
  std::string InputEndedMessage() const override { return "the test typed no more keys"; }
  std::chrono::microseconds PollInterval() const override { return std::chrono::microseconds(0); }

  std::vector<TextScreen> seen;  // before batch 0, 1, ...
  std::vector<bool> graphicsShown;

 private:
  std::vector<std::string> batches_;
  size_t next_ = 0;
};

// A world and a screen on which the operator types the given batches, one each time the program
// waits.
struct OperatorRun {
  explicit OperatorRun(std::vector<std::string> batches)
      : world(std::make_unique<engine::World>()), screen(MakeScreen()), backend(std::move(batches)) {
    screen->backend = &backend;
  }
  const TextScreen& Seen(size_t i) const { return backend.seen.at(i); }

  std::unique_ptr<engine::World> world;
  std::unique_ptr<Screen> screen;
  OperatorBackend backend;
};

// A cell record with the fields the screens show most.
struct CellFields {
  uint16_t start = 0;
  uint16_t length = 0;
  uint8_t color = 1;
  bool alive = true;
  uint16_t daughterStart = 0;
  uint16_t daughterLength = 0;
};
inline engine::Cell MakeCell(const CellFields& fields) {
  engine::Cell cell;
  cell.start = fields.start;
  cell.length = fields.length;
  cell.color = fields.color;
  cell.alive = fields.alive ? 1 : 0;
  cell.daughterStart = fields.daughterStart;
  cell.daughterLength = fields.daughterLength;
  cell.ip = fields.start;
  return cell;
}

// The characters of columns x1..x2 of a screen row.
inline std::string Span(const TextScreen& text, int row, int x1, int x2) {
  return RowText(text, row).substr(static_cast<size_t>(x1 - 1), static_cast<size_t>(x2 - x1 + 1));
}

// Right-trimmed, for lines compared as text.
inline std::string Trimmed(const TextScreen& text, int row, int x1, int x2) {
  std::string line = Span(text, row, x1, x2);
  line.erase(line.find_last_not_of(' ') + 1);
  return line;
}

}  // namespace poolsim::ui::testing
