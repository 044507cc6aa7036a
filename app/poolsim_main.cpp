// Start-up, the run and shutdown of poolsim.
//
// Start-up seeds the random generator, creates the pool and the cell table, loads the ancestor
// genomes Cell.1 and Cell.2, opens the graphics screen with its splash picture, sets every default,
// applies the command line and draws the first screen. The cycle runs until the operator quits,
// the pool dies out or --cycles is reached; then --save writes the run, --snapshot the screen.
// A fatal error anywhere (common/fatal_error.h) leaves the run through PoolsimMain's one handler.
#include "app/poolsim_main.h"

#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>

#include "app/interrupts.h"
#include "app/options.h"
#include "app/run_control.h"
#include "common/clock.h"
#include "common/fatal_error.h"
#include "common/file_names.h"
#include "common/io_error.h"
#include "engine/cycle.h"
#include "engine/setting_names.h"
#include "engine/startup.h"
#include "engine/world.h"
#include "genomes/gene_bank.h"
#include "genomes/genome_file.h"
#include "genomes/mnemonics.h"
#include "genomes/save_load.h"
#include "ui/backends/headless.h"
#include "ui/display_choice.h"
#include "ui/graphics_screen.h"
#include "ui/key_script.h"
#include "ui/pool_map.h"
#include "ui/run_pace.h"
#include "ui/screen_files.h"
#include "ui/splash.h"
#include "ui/ui_hooks.h"
#include "ui/ui_state.h"

namespace poolsim::app {
namespace {

uint32_t HundredthsSinceMidnight(const common::Clock& clock) {
  const common::ClockReading now = common::ReadClock(clock);
  return static_cast<uint32_t>(((now.hour * 60 + now.minute) * 60 + now.second) * 100 + now.hundredths);
}

int RunAddressSelfTest() {
  auto world = std::make_unique<engine::World>();
  engine::RunAddressTest(*world, genomes::WordOfText("ADDR_AX_AX"), genomes::WordOfText("TEMP_AX_AX"), std::cout);
  std::cout.flush();
  return 0;
}

// Slots 1 and 2 from Cell.1 and Cell.2; one word is always left between the two genomes.
bool LoadInitialCells(engine::World& world, std::ostream& echo) {
  world.counters.highestSlot = 0;
  if (common::FileExists("Cell.1")) {
    genomes::LoadGenome(world, 1, 0, "Cell.1", 1, echo);
    world.counters.highestSlot += 1;
  }
  if (common::FileExists("Cell.2")) {
    genomes::LoadGenome(world, 2, static_cast<int16_t>(world.cells[1].length + 1), "Cell.2", 4, echo);
    world.counters.highestSlot += 1;
  }
  return world.counters.highestSlot > 0;
}

int Fail(const std::string& message, int code) {
  std::cerr << "poolsim: " << message << "\n";
  return code;
}

// The display shows the line from now on: a window in its title, the terminal below the picture.
void ShowFrozenNotice(void* context, const std::string& line) {
  static_cast<ui::UiState*>(context)->pace.notice = line;
}

bool WriteSummaryFile(const std::string& path, const std::string& json, std::string& message) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << json << "\n";
  file.close();
  if (!file) {
    message = path + ": cannot write the summary: " + std::strerror(errno);
    return false;
  }
  return true;
}

int RunPoolsim(int argc, const char* const* argv) {
  // Past a file size limit a write then fails with EFBIG, which the save reports and cleans up
  // after, instead of the signal ending the program with a temporary file left behind.
  std::signal(SIGXFSZ, SIG_IGN);
  const ParsedCommandLine parsed = ParseCommandLine(argc, argv);
  if (parsed.addressTest) return RunAddressSelfTest();
  if (parsed.exitNow) {
    (parsed.outputIsError ? std::cerr : std::cout) << parsed.output;
    return parsed.exitCode;
  }
  const RunOptions& options = parsed.options;

  common::Clock clock;
  clock.fixed = options.clock;
  auto world = std::make_unique<engine::World>();
  const uint32_t seed = options.seed ? *options.seed : HundredthsSinceMidnight(clock);
  world->randomState = seed;

  // The keyboard comes before start-up: a key script that cannot be read ends the run at once.
  ui::KeyScript keyScript;
  if (!options.keyScript.empty()) {
    ui::KeyScriptResult script = ui::LoadKeyScript(options.keyScript);
    if (!script.error.empty()) return Fail(script.error, 2);
    keyScript = std::move(script.script);
  }
  auto ui = std::make_unique<ui::UiState>();
  ui->screen.clock = clock;
  ui::HeadlessBackend headless(std::move(keyScript), &world->counters.cycleCount);

  std::ostream nowhere(nullptr);
  if (!LoadInitialCells(*world, options.quiet ? nowhere : std::cout)) {
    std::cout << "\nError: No initial cells found.\n";
    return 1;
  }
  const ui::OpenedDisplay display = ui::OpenDisplay(options.display);
  if (!display.error.empty()) {
    std::cout << display.error;
    return 1;
  }
  const bool headlessRun = display.backend == nullptr;
  if (headlessRun && !options.cycles && options.keyScript.empty()) {
    // Nothing could ever end such a run: no operator, no script, no cycle limit.
    return Fail("no window and no terminal to show the run: give --cycles=N or --keys=FILE for a headless run", 2);
  }
  CatchInterrupts();
  if (!headlessRun) {
    ui->screen.backend = display.backend.get();
  } else {
    ui->screen.backend = &headless;
    // Without --cycles the end of the key script is the operator's Q.
    ui->stopWhenKeysUsedUp = !options.keyScript.empty() && !options.cycles;
  }

  if (const std::string error = ui::LoadScreenFonts(ui->screen); !error.empty()) {
    std::cout << "VGA: " << error << "\n";
    return 1;
  }
  ui::OpenGraphics(*world, *ui);
  if (const ui::HelixLoadResult helix = ui::LoadHelixImage(*world, *ui); !helix.error.empty()) {
    return Fail(helix.error, common::IoErrorExitCode(helix.errorNumber));
  }

  engine::SetDefaults(*world, genomes::MinuteOfDay(clock));
  for (const auto& [name, value] : options.settings) {
    if (!engine::SetSettingByName(world->settings, name, value)) return Fail("--set: unknown setting " + name, 2);
  }
  // Keeps what banking has read of the bank between births; lives as long as the run.
  genomes::BankMemory bankMemory(&clock);
  genomes::InstallBankHook(*world, bankMemory);

  if (!options.loadBase.empty()) {
    const genomes::LoadResult loaded = genomes::LoadSystem(*world, options.loadBase);
    if (loaded.outcome == genomes::LoadOutcome::filesMissing) {
      return Fail("--load=" + options.loadBase + ": files missing (" + options.loadBase + ".sv1, .sv2 and .sv3 are needed)", 1);
    }
    if (loaded.outcome == genomes::LoadOutcome::refused) return Fail(loaded.message, 1);
  }

  ui::RedrawScreen(*world, *ui);
  for (const uint16_t slot : {uint16_t{1}, uint16_t{2}}) {
    if (world->cells[slot].alive != 0) ui::DrawCell(*world, *ui, slot);
  }
  ui::InstallUiHooks(*world, *ui);
  ui->pace.maxCyclesPerSecond = options.maxCyclesPerSecond;
  ui->pace.neverLimited = !options.keyScript.empty();
  ui->screen.statusLine = ui::RunStatusLine(*world, ui->pace);

  RunControl control;
  control.cycleLimit = options.cycles;
  control.statsEvery = options.statsEvery;
  control.progress = isatty(STDERR_FILENO) != 0 && headlessRun && !options.quiet;
  control.frozenAfter = options.frozenAfter;
  control.stopWhenFrozen = options.stopWhenFrozen;
  control.frozenOnStandardError = headlessRun;
  if (!headlessRun) {
    control.frozenContext = ui.get();
    control.frozenNoticed = ShowFrozenNotice;
  }
  std::string message;
  if (!OpenRunOutputs(control, options.traceFile, options.statsFile, options.abundanceFile, message)) {
    return Fail(message, 1);
  }

  StartRunControl(control, *world);
  if (!(control.cycleLimit && world->counters.cycleCount >= *control.cycleLimit)) engine::RunCycles(*world);
  CloseRunOutputs(control);
  if (!control.failure.empty()) return Fail("writing the trace or statistics failed: " + control.failure, 1);

  if (!options.saveBase.empty()) {
    const genomes::SaveResult saved = genomes::SaveSystem(*world, options.saveBase, clock);
    // An input/output error: its number is the exit code, as for every other one.
    if (!saved.ok) return Fail(saved.message, common::IoErrorExitCode(saved.errorNumber));
  }
  if (!options.snapshotFile.empty()) {
    ui::PaintPoolMap(ui->screen);
    if (const int error = ui::WriteFramebufferPng(ui->screen.framebuffer, options.snapshotFile); error != 0) {
      common::RaiseIoError(options.snapshotFile, error);
    }
  }
  ui::CloseGraphics(*world, *ui);
  if (!options.summaryFile.empty() &&
      !WriteSummaryFile(options.summaryFile, RunSummaryJson(control, *world, {seed, options.loadBase}), message)) {
    return Fail(message, 1);
  }
  if (headlessRun) std::cout << RunSummary(control, *world) << "\n";
  return 0;
}

}  // namespace

int PoolsimMain(int argc, const char* const* argv) {
  try {
    return RunPoolsim(argc, argv);
  } catch (const common::FatalError& error) {
    // The run's display went with RunPoolsim's locals on the way here, as at a normal end: the
    // terminal is back and the window's thread has stopped, so the message reaches the shell.
    return common::ReportFatalError(error);
  }
}

}  // namespace poolsim::app
