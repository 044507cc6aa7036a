// Start-up, the run and shutdown of poolsim.
//
// Before anything is read, every path the run will write is checked (app/output_paths.h). Start-up
// seeds the random generator, creates the pool and the cell table, loads the ancestor genomes
// Cell.1 and Cell.2, opens the graphics screen with its splash picture, sets every default,
// applies the command line and draws the first screen. The cycle runs until the operator quits,
// the pool dies out or --cycles is reached; then --save writes the run, --snapshot the screen and
// --summary the summary, each still written when one before it failed.
// A fatal error anywhere (common/fatal_error.h) leaves the run through PoolsimMain's one handler.
#include "app/poolsim_main.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cassert>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/injections.h"
#include "app/interrupts.h"
#include "app/options.h"
#include "app/output_paths.h"
#include "app/run_control.h"
#include "app/run_records.h"
#include "app/run_server.h"
#include "app/web_genotype_report.h"
#include "common/clock.h"
#include "common/fatal_error.h"
#include "common/file_names.h"
#include "common/io_error.h"
#include "engine/cycle.h"
#include "engine/setting_names.h"
#include "engine/startup.h"
#include "engine/world.h"
#include "genomes/bank_memory.h"
#include "genomes/file_replace.h"
#include "genomes/gene_bank.h"
#include "genomes/genome_file.h"
#include "genomes/mnemonics.h"
#include "genomes/save_load.h"
#include "tools/poollab/census.h"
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

// Exit codes of a run that went through its cycles and could not keep all it made. A save is
// the run's work: without it the run is lost. A record is the run's account of itself: the work
// is kept without it.
constexpr int exitSaveFailed = 1;
constexpr int exitRecordFailed = 3;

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

// The command line has checked every name and value: none is refused here.
void ApplySettings(engine::World& world, const std::vector<std::pair<std::string, std::string>>& settings) {
  for (const auto& [name, value] : settings) {
    [[maybe_unused]] const bool known = engine::SetSettingByName(world.settings, name, value);
    assert(known);
  }
}

int Fail(const std::string& message, int code) {
  std::cerr << "poolsim: " << message << "\n";
  return code;
}

// The display shows the line from now on: a window in its title, the terminal below the picture.
void ShowFrozenNotice(void* context, const std::string& line) {
  static_cast<ui::UiState*>(context)->pace.notice = line;
}

// The summary or the census takes the place of an earlier one only once it is complete: a full
// disk must not leave an empty or cut-off record for a reader to take for the run's. A device
// (/dev/stdout) has no place to take and is written as it is. Returns 0 or the error number.
int WriteWholeFile(const std::string& path, const std::string& text, bool durable) {
  struct stat status {};
  if (stat(path.c_str(), &status) == 0 && !S_ISREG(status.st_mode)) {
    std::FILE* file = std::fopen(path.c_str(), "w");
    if (file == nullptr) return errno;
    errno = 0;
    const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    if (std::fclose(file) != 0 || !written) return errno != 0 ? errno : EIO;
    return 0;
  }
  genomes::TemporaryFile temporary;
  if (const int error = genomes::WriteTemporaryFile(path, text.data(), text.size(), durable, temporary); error != 0) {
    return error;
  }
  return genomes::RenameIntoPlace(temporary);
}

int RunPoolsim(int argc, const char* const* argv, genomes::BankMemory* keptBankMemory) {
  // Past a file size limit a write then fails with EFBIG, which the save reports and cleans up
  // after, instead of the signal ending the program with a temporary file left behind.
  std::signal(SIGXFSZ, SIG_IGN);
  // A record sent to a pipe that closes (--trace=/dev/stdout | head) is a failed record, and the
  // run goes on to its save; the signal would end it there and lose the save.
  std::signal(SIGPIPE, SIG_IGN);
  const ParsedCommandLine parsed = ParseCommandLine(argc, argv);
  if (parsed.addressTest) return RunAddressSelfTest();
  if (parsed.serveRuns) return Fail("--serve-runs cannot be one of the runs it serves", 2);
  if (parsed.exitNow) {
    (parsed.outputIsError ? std::cerr : std::cout) << parsed.output;
    return parsed.exitCode;
  }
  const RunOptions& options = parsed.options;
  if (const std::string error = OutputPathError(options); !error.empty()) return Fail(error, 2);

  // Before start-up, so that a genome that cannot be injected costs no run.
  const InjectionRead injections = ReadInjections(options.injectGenomes, std::cerr);
  if (!injections.error.empty()) return Fail(injections.error, 1);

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
  ui::WebDisplayOptions web;
  web.listen = options.listen;
  web.readOnly = options.webReadOnly;
  web.world = world.get();
  web.genotypeReport = WebGenotypeReport;
  web.interrupted = InterruptSignal;
  const ui::OpenedDisplay display = ui::OpenDisplay(options.display, web);
  if (!display.error.empty()) {
    std::cout << display.error;
    return 1;
  }
  std::cout << display.announcement << std::flush;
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
  ui::OpenGraphics(*ui);
  if (const ui::HelixLoadResult helix = ui::LoadHelixImage(*ui); !helix.error.empty()) {
    return Fail(helix.error, common::IoErrorExitCode(helix.errorNumber));
  }

  engine::SetDefaults(*world, genomes::MinuteOfDay(clock));
  ApplySettings(*world, options.settings);
  // Keeps what banking has read of the bank between births: for the run, or from one served run
  // to the next.
  std::optional<genomes::BankMemory> ownBankMemory;
  genomes::BankMemory& bankMemory = keptBankMemory != nullptr ? *keptBankMemory : ownBankMemory.emplace();
  bankMemory.StartRun(&clock);
  genomes::InstallBankHook(*world, bankMemory);

  if (!options.loadBase.empty()) {
    const genomes::LoadResult loaded = genomes::LoadSystem(*world, options.loadBase);
    if (loaded.outcome == genomes::LoadOutcome::filesMissing) {
      return Fail(
          "--load=" + options.loadBase + ": files missing (" + options.loadBase + ".sv1, .sv2 and .sv3 are needed)", 1);
    }
    if (loaded.outcome == genomes::LoadOutcome::refused) return Fail(loaded.message, 1);
    if (!loaded.message.empty()) std::cerr << loaded.message << "\n";
    // A run branched from a save takes the saved run's settings, bank name and auto-save period
    // included, and then what this command line changes. Setting a value the save holds already
    // changes nothing, so such a branch goes on exactly as the saved run would have.
    if (loaded.savedSettings) genomes::TakeSavedSettings(world->settings, *loaded.savedSettings);
    ApplySettings(*world, options.settings);
    if (options.reseed) world->randomState = *options.reseed;
  }
  // Into the pool as it will run, loaded and with its settings; nothing is drawn yet, so the cells
  // appear with the rest when the screen is drawn, as after the inject key.
  const std::vector<InjectionOutcome> injected =
      InjectGenomes(*world, injections.genomes, options.quiet ? nowhere : std::cout, std::cerr);

  ui::RedrawScreen(*world, *ui);
  for (const uint16_t slot : {uint16_t{1}, uint16_t{2}}) {
    if (world->cells[slot].alive != 0) ui::DrawCell(*world, *ui, slot);
  }
  ui::InstallUiHooks(*world, *ui);
  ui->pace.maxCyclesPerSecond = options.maxCyclesPerSecond;
  ui->pace.neverLimited = !options.keyScript.empty();
  ui->screen.statusLine = ui::RunStatusLine(*world, ui->pace);

  RunControl control;
  RunRecords& records = control.records;
  control.cycleLimit = options.cycles;
  records.statsEvery = options.statsEvery;
  control.progress = isatty(STDERR_FILENO) != 0 && headlessRun && !options.quiet;
  control.frozenAfter = options.frozenAfter;
  control.stopWhenFrozen = options.stopWhenFrozen;
  control.frozenOnStandardError = headlessRun;
  if (!headlessRun) {
    control.frozenContext = ui.get();
    control.frozenNoticed = ShowFrozenNotice;
  }
  std::string message;
  if (!OpenRunOutputs(records, options.traceFile, options.statsFile, options.abundanceFile, message)) {
    return Fail(message, 1);
  }

  StartRunControl(control, *world);
  if (!(control.cycleLimit && world->counters.cycleCount >= *control.cycleLimit)) engine::RunCycles(*world);
  CloseRunOutputs(records);

  // What failed from here on is said and recorded, and the outputs after it are still written.
  const int32_t endCycle = world->counters.cycleCount;
  bool saveFailed = false;
  if (!options.saveBase.empty()) {
    const genomes::SaveResult saved = genomes::SaveSystem(*world, options.saveBase, clock, !options.noSync);
    if (!saved.ok) {
      ReportOutputFailure(records, saved.message, {saved.fileName, common::IoErrorText(saved.errorNumber), endCycle});
      saveFailed = true;
    }
  }
  if (!options.snapshotFile.empty()) {
    ui::PaintPoolMap(ui->screen);
    if (const int error = ui::WriteFramebufferPng(ui->screen.framebuffer, options.snapshotFile); error != 0) {
      std::string line = options.snapshotFile + ": cannot write the snapshot: " + common::IoErrorText(error);
      if (RemoveFailedFile(options.snapshotFile)) line += "; the file is removed";
      ReportOutputFailure(records, line, {options.snapshotFile, common::IoErrorText(error), endCycle});
    }
  }
  ui::CloseGraphics(*ui);
  if (!options.summaryFile.empty()) {
    const int error = WriteWholeFile(
        options.summaryFile, RunSummaryJson(records, *world, {seed, options.reseed, options.loadBase, injected}) + "\n",
        !options.noSync);
    if (error != 0) {
      ReportOutputFailure(records, options.summaryFile + ": cannot write the summary: " + common::IoErrorText(error),
                          {options.summaryFile, common::IoErrorText(error), endCycle});
    }
  }
  if (!options.censusFile.empty()) {
    std::ostringstream census;
    poollab::WriteCensusCsv(poollab::TakeCensus(*world, world->settings.geneBankName), census);
    if (const int error = WriteWholeFile(options.censusFile, census.str(), !options.noSync); error != 0) {
      ReportOutputFailure(records, options.censusFile + ": cannot write the census: " + common::IoErrorText(error),
                          {options.censusFile, common::IoErrorText(error), endCycle});
    }
  }
  if (headlessRun) std::cout << RunSummary(records, *world) << "\n";
  if (saveFailed) return exitSaveFailed;
  return records.failures.empty() ? 0 : exitRecordFailed;
}

int RunGuarded(int argc, const char* const* argv, genomes::BankMemory* bankMemory) {
  try {
    return RunPoolsim(argc, argv, bankMemory);
  } catch (const common::FatalError& error) {
    // The run's display went with RunPoolsim's locals on the way here, as at a normal end: the
    // terminal is back and the window's thread has stopped, so the message reaches the shell.
    return common::ReportFatalError(error);
  }
}

int RunServed(const std::vector<std::string>& arguments, genomes::BankMemory* bankMemory) {
  std::vector<const char*> argv{"poolsim"};
  for (const std::string& argument : arguments) argv.push_back(argument.c_str());
  return RunGuarded(static_cast<int>(argv.size()), argv.data(), bankMemory);
}

}  // namespace

int PoolsimMain(int argc, const char* const* argv) {
  if (argc == 2 && std::string(argv[1]) == "--serve-runs") {
    return ServeRuns(fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 3), fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3), RunServed);
  }
  return RunGuarded(argc, argv, nullptr);
}

}  // namespace poolsim::app
