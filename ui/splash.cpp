#include "ui/splash.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <optional>
#include <vector>

#include "common/message_text.h"
#include "engine/random.h"

namespace poolsim::ui {
namespace {

constexpr int16_t startX = 320;
constexpr int16_t startY = 200;
constexpr int16_t startStep = 5;
// The bounce's bounds keep the whole picture on the screen: 570 + 63 = 633, 430 + 44 = 474.
constexpr int16_t rightmostX = 570;
constexpr int16_t lowestY = 430;

// One step along an axis: a step that would leave 0..last stops at the edge and turns back.
int16_t Bounce(int16_t position, int16_t& step, int16_t last) {
  // In 32 bits: a position or step loaded from nowhere cannot overflow here.
  int32_t next = int32_t{position} + step;
  if (next < 0) {
    next = 0;
    step = static_cast<int16_t>(-step);
  }
  if (next > last) {
    next = last;
    step = static_cast<int16_t>(-step);
  }
  return static_cast<int16_t>(next);
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// One number at the start of the line: blanks, an optional sign and decimal digits, then the end
// of the line or a blank after which anything may follow. Nullopt for anything else, or for a
// value outside 16 bits.
std::optional<int16_t> LineNumber(const std::string& line) {
  size_t at = 0;
  while (at < line.size() && IsBlank(line[at])) ++at;
  bool negative = false;
  if (at < line.size() && (line[at] == '+' || line[at] == '-')) negative = line[at++] == '-';
  const size_t digitsFrom = at;
  int32_t magnitude = 0;
  while (at < line.size() && line[at] >= '0' && line[at] <= '9') {
    magnitude = magnitude * 10 + (line[at++] - '0');
    if (magnitude > 32768) return std::nullopt;
  }
  if (at == digitsFrom || (at < line.size() && !IsBlank(line[at]))) return std::nullopt;
  const int32_t value = negative ? -magnitude : magnitude;
  if (value > 32767) return std::nullopt;
  return static_cast<int16_t>(value);
}

struct HelixFile {
  int16_t width = 0;
  int16_t height = 0;
  std::vector<uint8_t> colors;  // column by column
};

HelixLoadResult Fault(const std::string& fileName, int line, const std::string& what) {
  return {fileName + " line " + std::to_string(line) + ": " + what, 0};
}

HelixLoadResult ReadHelixFile(const std::string& fileName, HelixFile& file) {
  errno = 0;
  std::ifstream in(fileName, std::ios::binary);
  if (!in) {
    const int error = errno != 0 ? errno : EIO;
    return {fileName + ": cannot open the splash picture: " + std::strerror(error), error};
  }
  std::string line;
  int lineNumber = 0;
  // Reads the next line's number into value; an empty result when it is there and fine.
  auto next = [&](const char* what, int16_t lowest, int16_t highest, int16_t& value) -> std::optional<HelixLoadResult> {
    ++lineNumber;
    if (!std::getline(in, line)) {
      if (in.bad())
        return HelixLoadResult{fileName + ": reading the splash picture failed: " + std::strerror(EIO), EIO};
      return Fault(fileName, lineNumber, std::string("the file ends where ") + what + " should stand");
    }
    const std::optional<int16_t> number = LineNumber(line);
    if (!number) {
      return Fault(fileName, lineNumber, common::QuotedForMessage(line) + " is not a number (" + what + ")");
    }
    if (*number < lowest || *number > highest) {
      return Fault(fileName, lineNumber,
                   std::string(what) + " " + std::to_string(*number) + " is not " + std::to_string(lowest) + ".." +
                       std::to_string(highest));
    }
    value = *number;
    return std::nullopt;
  };
  if (auto fault = next("the width", 0, 32767, file.width)) return *fault;
  if (auto fault = next("the height", 0, 32767, file.height)) return *fault;
  const size_t count = static_cast<size_t>(file.width) * static_cast<size_t>(file.height);
  file.colors.clear();
  for (size_t i = 0; i < count; ++i) {
    int16_t color = 0;
    if (auto fault = next("a colour", 0, 15, color)) return *fault;
    file.colors.push_back(static_cast<uint8_t>(color));
  }
  return {};
}

}  // namespace

HelixLoadResult LoadHelixImage(UiState& ui, const std::string& fileName) {
  HelixFile file;
  // Read in full before anything is drawn, so a broken file leaves the screen as it was.
  if (HelixLoadResult result = ReadHelixFile(fileName, file); !result.error.empty()) return result;
  Framebuffer& framebuffer = ui.screen.framebuffer;
  // A wide picture reaches into the map.
  PaintPoolMap(ui.screen);
  size_t at = 0;
  for (int x = 1; x <= file.width; ++x) {
    for (int y = 1; y <= file.height; ++y) PutPixel(framebuffer, x, y, file.colors[at++]);
  }
  ui.helixImage = CaptureImage(framebuffer, 1, 1, helixWidth, helixHeight);
  ui.helix = {startX, startY, startStep, startStep};
  return {};
}

void AnimateHelix(engine::World& world, UiState& ui) {
  if (ui.screenFlags.screenShown) return;
  const uint32_t savedState = world.randomState;
  HelixMotion& h = ui.helix;
  if (engine::Random(world, 100) == 0) {
    do {
      h.helixDX = static_cast<int16_t>(engine::Random(world, 11) - 5);
      h.helixDY = static_cast<int16_t>(engine::Random(world, 11) - 5);
    } while (h.helixDX == 0 || h.helixDY == 0);
  }
  Framebuffer& framebuffer = ui.screen.framebuffer;
  PaintPoolMap(ui.screen);  // the picture bounces over the map
  SetFillColor(framebuffer, 0);
  FillRectangle(framebuffer, h.helixX, h.helixY, h.helixX + helixWidth - 1, h.helixY + helixHeight - 1);

  h.helixX = Bounce(h.helixX, h.helixDX, rightmostX);
  h.helixY = Bounce(h.helixY, h.helixDY, lowestY);
  PutImage(framebuffer, h.helixX, h.helixY, ui.helixImage);
  world.randomState = savedState;
}

}  // namespace poolsim::ui
