#include "ui/status_panel.h"

#include <cstdlib>

#include "common/clock.h"
#include "common/text.h"
#include "genomes/save_load.h"

namespace poolsim::ui {
namespace {

constexpr int16_t labelX = 5;
constexpr uint8_t labelColor = 3;
constexpr char fullBlock = static_cast<char>(219);

std::string OnOff(bool on) { return on ? "On" : "Off"; }

// Right-aligned so that the value ends at x = 133 when it fits its width; a longer one runs on
// to the right, over the frame, and is never cut.
void Value(UiState& ui, int16_t x, int16_t y, int16_t width, const std::string& text, uint8_t colour) {
  DrawField(ui, x, y, common::PadLeft(text, width), colour);
}

void Number(UiState& ui, int16_t x, int16_t y, int16_t width, int32_t value, uint8_t colour) {
  Value(ui, x, y, width, common::IntToText(value), colour);
}

void Labels(UiState& ui) {
  struct Label {
    int16_t y;
    const char* text;
  };
  static constexpr Label labels[] = {
      {10, "Population:"}, {20, "Cycle:"},        {30, "MemSpace:"},      {40, "Reaper:"},     {50, "E-Rate:"},
      {60, "Rays:"},       {110, "Slicer:"},      {120, "Age-Its:"},      {130, "ReapRange:"}, {140, "Extern-Code:"},
      {160, "Search:"},    {170, "Write-R:"},     {180, "Bad-Birth:"},    {190, "GoodBirth:"}, {210, "Banker:"},
      {220, "B-Name:"},    {230, "Auto-Update:"}, {240, "Auto-Save:"},    {250, "Save-Time:"}, {260, "Last-Save:"},
      {320, "Blue:"},      {330, "Green:"},       {340, "Cyan:"},         {350, "Red:"},       {360, "Purple:"},
      {370, "Brown:"},     {380, "White:"},       {410, "Instructions:"},
  };
  for (const Label& label : labels) DrawField(ui, labelX, label.y, label.text, labelColor);
}

void FixedSettings(const engine::World& world, UiState& ui) {
  const engine::Settings& s = world.settings;
  Number(ui, 77, 40, 7, s.reaperThreshold, 3);
  Number(ui, 77, 50, 7, s.errorRate, 3);
  Number(ui, 77, 60, 7, s.rayRate, 3);
  Number(ui, 93, 110, 5, s.slicer, 3);
  Number(ui, 101, 120, 4, s.sliceAgerMax, 3);
  Number(ui, 101, 130, 4, s.reapRange, 3);
  Value(ui, 101, 140, 4, "1/" + common::IntToText(s.externCodeBonus), 3);
  Value(ui, 85, 160, 6, (s.searchConstant ? "C" : "M") + common::IntToText(s.searchRange), 3);
  Value(ui, 101, 170, 4, OnOff(s.writeRestrict), 3);
  Number(ui, 101, 180, 4, s.badBirthBonus, 3);
  Number(ui, 101, 190, 4, s.goodBirthBonus, 3);
  Value(ui, 61, 220, 9, s.geneBankName, 3);
}

// In the command bar: each size that selects a colour, shown in that colour.
void SizeLegend(const engine::World& world, UiState& ui) {
  for (int i = 1; i <= 6; ++i) {
    const std::string text = std::string(2, fullBlock) + " = " + common::IntToText(world.settings.sizeThreshold[i - 1]);
    DrawField(ui, static_cast<int16_t>(80 * i + 80), 465, text, static_cast<uint8_t>(i));
  }
}

// Minutes since the last save within one day: the 16-bit difference, so it jumps after midnight
// (a save at 23:50 reads 1430 at 00:00), and the automatic save reacts to that jump.
int32_t MinutesSinceSave(const engine::World& world, const common::Clock& clock) {
  const auto difference = static_cast<int16_t>(genomes::MinuteOfDay(clock) - world.counters.lastSaveMinute);
  return std::abs(int32_t{difference});
}

std::string WallClockText(const common::Clock& clock) {
  // Read once, so that all five parts belong to the same moment; the padding keeps the text at 14
  // characters.
  const common::ClockReading now = common::ReadClock(clock);
  return common::ZeroPad(now.hour, 2) + ":" + common::ZeroPad(now.minute, 2) + ":" + common::ZeroPad(now.second, 2) +
         " " + common::ZeroPad(now.month, 2) + "/" + common::ZeroPad(now.day, 2);
}

}  // namespace

void DrawField(UiState& ui, int16_t x, int16_t y, const std::string& text, uint8_t colour) {
  if (!ui.screenFlags.screenShown || !ui.screenFlags.graphicsActive) return;
  Framebuffer& framebuffer = ui.screen.framebuffer;
  SetFillColor(framebuffer, 0);
  FillRectangle(framebuffer, x, y, x + graphicsGlyphWidth * static_cast<int>(text.size()), y + 8);
  SetColor(framebuffer, colour);
  DrawText(framebuffer, x, y, text);
}

void DrawStatusPanel(const engine::World& world, UiState& ui) {
  if (!ui.screenFlags.screenShown || !ui.screenFlags.graphicsActive) return;
  const bool fullDraw = !ui.screenFlags.panelDrawn;
  const engine::Settings& s = world.settings;
  const engine::SimCounters& c = world.counters;
  const common::Clock& clock = ui.screen.clock;
  SetTextJustify(ui.screen.framebuffer, Justify::leftTop);

  if (fullDraw) Labels(ui);
  Number(ui, 93, 10, 5, c.population, 7);
  Number(ui, 77, 20, 7, c.cycleCount, 7);
  Number(ui, 77, 30, 7, c.memSpace, 3);
  if (fullDraw) FixedSettings(world, ui);
  Value(ui, 101, 210, 4, OnOff(s.banker), 3);
  Value(ui, 101, 230, 4, OnOff(s.autoUpdate), 3);
  Value(ui, 101, 240, 4, OnOff(s.autoSave), 3);
  Number(ui, 85, 250, 6, s.autoSavePeriod, 3);
  Number(ui, 85, 260, 6, MinutesSinceSave(world, clock), 3);
  static constexpr uint8_t colourCountColors[7] = {9, 10, 11, 12, 13, 6, 7};
  for (int i = 0; i < 7; ++i) {
    Number(ui, 85, static_cast<int16_t>(320 + 10 * i), 6, c.colourCount[i], colourCountColors[i]);
  }

  // With auto-update on the count would flicker every cycle; every fifth is enough to read it.
  if (c.cycleCount % 5 == 0 || !s.autoUpdate) {
    const std::string count = common::IntToText(c.instructionBillions) + common::ZeroPad(c.instructionCount, 9);
    DrawField(ui, 5, 420, common::PadLeft(count, 16), 3);
  }
  DrawField(ui, 5, 450, WallClockText(clock), 7);
  DrawField(ui, 5, 460, c.lastSaveText, 7);
  if (fullDraw && s.colorMode == 2) SizeLegend(world, ui);
  ui.screenFlags.panelDrawn = true;
}

}  // namespace poolsim::ui
