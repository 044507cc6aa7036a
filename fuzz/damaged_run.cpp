// A damaged save taken in and run on as poolsim runs it: every field a file can hold reaches the
// code that indexes the pool and the records with it. The files come from one input, cut as for
// the whole-save target, with a checkpoint after the settings file when the input holds one. A
// load that is refused must be refused cleanly; one that is taken in runs 50 cycles with the pool
// map drawn, statistics, abundance and a trace written, and then the cell viewer pages through the
// live cells and the pool viewer through the pool.
#include <unistd.h>

#include <algorithm>
#include <memory>

#include "app/run_control.h"
#include "common/fatal_error.h"
#include "save_checks.h"
#include "ui/backends/headless.h"
#include "ui/cell_viewer.h"
#include "ui/graphics_screen.h"
#include "ui/key_script.h"
#include "ui/pool_viewer.h"
#include "ui/screen_files.h"
#include "ui/ui_hooks.h"
#include "ui/ui_state.h"

using namespace poolsim;

namespace {

constexpr int cyclesToRun = 50;

// After the settings file, "PSVX" starts the values and queue of a checkpoint, which the target
// seals with the checksums of the three files so that the load takes it and the run goes on from
// the state it gives.
const std::string checkpointMarker = "PSVX";

// The run's own end-of-cycle work, then the count of cycles this input may still run.
struct CountedRun {
  void* context = nullptr;
  void (*ended)(void*, engine::World&) = nullptr;
  int cyclesLeft = cyclesToRun;
};

void CountedCycleEnded(void* context, engine::World& world) {
  CountedRun& run = *static_cast<CountedRun*>(context);
  run.ended(run.context, world);
  if (--run.cyclesLeft <= 0) world.counters.stopRequested = true;
}

ui::KeyScript Keys(const std::string& steps) {
  ui::KeyScriptResult parsed = ui::ParseKeyScript(steps, "viewer keys");
  if (!parsed.error.empty()) fuzz::Fail(parsed.error);
  return std::move(parsed.script);
}

// Flipping forward and back, scrolling to both ends of long genomes, and out with Q.
const std::string cellViewerKeys =
    "key ]\nkey ]\nkey ]\nkey PgDn\nkey End\nkey Down\nkey Up\nkey Home\nkey [\nkey Right\nkey Left\nkey Q\n";
const std::string poolViewerKeys = "key PgDn\nkey Down\nkey End\nkey Up\nkey PgUp\nkey Home\nkey Q\n";

// A save whose settings turn automatic saving on writes its saves into the current directory, so
// the run takes place in the scratch directory.
void RunDamagedSave(const uint8_t* data, size_t size) {
  static const bool moved = chdir(fuzz::ScratchDirectory().c_str()) == 0;
  if (!moved) fuzz::Fail("cannot work in the scratch directory");
  constexpr size_t poolBytes = 64002;
  constexpr size_t cellBytes = 131072;
  const std::string input(reinterpret_cast<const char*>(data), size);
  fuzz::SaveFiles files;
  files.pool = input.substr(0, std::min(size, poolBytes));
  if (size > poolBytes) files.cells = input.substr(poolBytes, std::min(size - poolBytes, cellBytes));
  const std::string rest = size > poolBytes + cellBytes ? input.substr(poolBytes + cellBytes) : "";
  const size_t checkpointAt = rest.find(checkpointMarker);
  files.settings = rest.substr(0, checkpointAt);
  fuzz::WriteSave(files);
  const std::string checkpoint = fuzz::LoadBase() + ".svx";
  if (checkpointAt == std::string::npos) {
    std::remove(checkpoint.c_str());
  } else {
    fuzz::WriteInput(checkpoint, fuzz::SealedCheckpoint(files, rest.substr(checkpointAt + checkpointMarker.size())));
  }

  static const std::unique_ptr<engine::World> running = fuzz::RunningWorld();
  auto world = std::make_unique<engine::World>(*running);
  auto ui = std::make_unique<ui::UiState>();
  ui::HeadlessBackend noKeys({}, &world->counters.cycleCount);
  ui->screen.backend = &noKeys;
  static const std::unique_ptr<ui::Screen> fonts = [] {
    auto screen = std::make_unique<ui::Screen>();
    if (const std::string error = ui::LoadScreenFonts(*screen); !error.empty()) fuzz::Fail(error);
    return screen;
  }();
  ui->screen.framebuffer.font = fonts->framebuffer.font;
  ui->screen.textFont = fonts->textFont;
  ui::OpenGraphics(*ui);

  const genomes::LoadResult loaded = genomes::LoadSystem(*world, fuzz::LoadBase());
  if (loaded.outcome != genomes::LoadOutcome::loaded) {
    if (loaded.outcome == genomes::LoadOutcome::filesMissing) fuzz::Fail("all three files are there, yet missing");
    fuzz::CheckRefusal(loaded.message, "LoadSystem");
    return;
  }
  ui::RedrawScreen(*world, *ui);
  ui::InstallUiHooks(*world, *ui);

  app::RunControl control;
  std::string message;
  const std::string scratch = fuzz::ScratchDirectory().string();
  if (!app::OpenRunOutputs(control.records, scratch + "/trace.txt", scratch + "/stats.csv", scratch + "/abundance.csv",
                           message)) {
    fuzz::Fail(message);
  }
  control.records.statsEvery = 1;
  app::StartRunControl(control, *world);
  CountedRun counted{world->hooks.runContext, world->hooks.cycleEnded};
  world->hooks.runContext = &counted;
  world->hooks.cycleEnded = CountedCycleEnded;
  engine::RunCycles(*world);
  app::CloseRunOutputs(control.records);
  if (!control.records.failures.empty()) {
    const app::OutputFailure& failure = control.records.failures.front();
    fuzz::Fail("writing " + failure.file + " failed: " + failure.error);
  }
  world->hooks.cycleEnded = nullptr;

  ui::CloseGraphics(*ui);
  ui::HeadlessBackend cellKeys(Keys(cellViewerKeys), &world->counters.cycleCount);
  ui->screen.backend = &cellKeys;
  ui::CellViewer(*world, ui->screen, 1);
  ui::HeadlessBackend poolKeys(Keys(poolViewerKeys), &world->counters.cycleCount);
  ui->screen.backend = &poolKeys;
  ui::PoolViewer(*world, ui->screen, 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  try {
    RunDamagedSave(data, size);
  } catch (const common::FatalError& error) {
    // An automatic save that cannot be written ends a run this way, as it ends poolsim.
    fuzz::CheckRefusal(error.what(), "the run's fatal error");
  }
  return 0;
}
