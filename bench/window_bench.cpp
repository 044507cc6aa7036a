// What showing the run in a window costs it: the default scenario (the one-ended pair, as in
// poolsim_bench, default settings, a fixed seed, measured once the pool is full) with the whole
// operator interface drawing into the framebuffer, once with the headless display and once in a
// window. The window goes on a private X server (Xvfb) when one is installed, else on $DISPLAY.
//
// Rounds alternate between the two so that a machine busy with something else slows both alike;
// the best round of each is compared.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>

#include "app/run_records.h"
#include "bench/run_until.h"
#include "common/fatal_error.h"
#include "engine/cycle.h"
#include "engine/startup.h"
#include "engine/world.h"
#include "genomes/genome_file.h"
#include "ui/backends/headless.h"
#include "ui/display_choice.h"
#include "ui/graphics_screen.h"
#include "ui/pool_map.h"
#include "ui/splash.h"
#include "ui/ui_hooks.h"
#include "ui/ui_state.h"

extern char** environ;

namespace {

using namespace poolsim;
using Clock = std::chrono::steady_clock;

const std::filesystem::path dataDir = POOLSIM_DATA_DIR;
constexpr int32_t warmupCycles = 20000;
constexpr int32_t measuredCycles = 100000;
constexpr int rounds = 3;

// Xvfb on a display number of its own choosing, for as long as the benchmark runs.
class PrivateXServer {
 public:
  PrivateXServer() {
    int fds[2];
    if (pipe(fds) != 0) return;
    const std::string fd = std::to_string(fds[1]);
    const char* argv[] = {"Xvfb",         "-displayfd", fd.c_str(), "-screen", "0",
                          "1280x1024x24", "-nolisten",  "tcp",      nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    if (posix_spawnp(&pid_, "Xvfb", &actions, nullptr, const_cast<char* const*>(argv), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    std::string number;
    char c = 0;
    while (pid_ > 0 && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    if (!number.empty()) display_ = ":" + number;
  }
  ~PrivateXServer() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  PrivateXServer(const PrivateXServer&) = delete;
  PrivateXServer& operator=(const PrivateXServer&) = delete;

  const std::string& Display() const { return display_; }

 private:
  pid_t pid_ = -1;
  std::string display_;
};

using bench::RunUntil;

struct Result {
  double instructionsPerSecond = 0;
  double cyclesPerSecond = 0;
};

// One round: a fresh run started as poolsim starts it, on the given display.
Result MeasureRound(ui::Backend& backend) {
  auto world = std::make_unique<engine::World>();
  world->randomState = 12345;
  std::ostringstream quiet;
  world->counters.highestSlot = 0;
  genomes::LoadGenome(*world, 1, 0, (dataDir / "Cell.1").string(), 1, quiet);
  genomes::LoadGenome(*world, 2, static_cast<int16_t>(world->cells[1].length + 1), (dataDir / "Cell.2").string(), 4,
                      quiet);
  world->counters.highestSlot = 2;

  auto ui = std::make_unique<ui::UiState>();
  ui->screen.backend = &backend;
  if (const std::string error = ui::LoadScreenFonts(ui->screen); !error.empty()) {
    throw common::FatalError("poolsim_window_bench: " + error, 1);
  }
  ui::OpenGraphics(*ui);
  if (const ui::HelixLoadResult helix = ui::LoadHelixImage(*ui, (dataDir / "helix.img").string());
      !helix.error.empty()) {
    throw common::FatalError("poolsim_window_bench: " + helix.error, 1);
  }
  engine::SetDefaults(*world, 0);
  ui::RedrawScreen(*world, *ui);
  for (const uint16_t slot : {uint16_t{1}, uint16_t{2}}) ui::DrawCell(*world, *ui, slot);
  ui::InstallUiHooks(*world, *ui);

  RunUntil(*world, warmupCycles);
  const int64_t instructionsBefore = app::FullInstructionCount(*world);
  const Clock::time_point started = Clock::now();
  RunUntil(*world, warmupCycles + measuredCycles);
  const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
  const double instructions = static_cast<double>(app::FullInstructionCount(*world) - instructionsBefore);
  ui::CloseGraphics(*ui);
  return {instructions / seconds, measuredCycles / seconds};
}

void Print(const char* name, const Result& best) {
  std::printf("%-9s %10.1f M instr/s %12.0f cycles/s\n", name, best.instructionsPerSecond / 1e6, best.cyclesPerSecond);
  std::fflush(stdout);
}

int Run() {
  std::unique_ptr<PrivateXServer> server;
  server = std::make_unique<PrivateXServer>();
  if (!server->Display().empty()) {
    setenv("DISPLAY", server->Display().c_str(), 1);
    unsetenv("WAYLAND_DISPLAY");
  }
  const ui::OpenedDisplay window = ui::OpenDisplay(ui::DisplayRequest::window);
  if (window.backend == nullptr) {
    std::fprintf(stderr, "poolsim_window_bench: no window (Xvfb not installed and no usable $DISPLAY)\n%s",
                 window.error.c_str());
    return 1;
  }
  ui::HeadlessBackend headless;

  std::printf("default scenario with the operator interface, %d cycles a round, best of %d (%s)\n", measuredCycles,
              rounds, server->Display().empty() ? "$DISPLAY" : "Xvfb 1280x1024");
  Result bestHeadless, bestWindow;
  for (int round = 0; round < rounds; ++round) {
    const Result h = MeasureRound(headless);
    const Result w = MeasureRound(*window.backend);
    if (h.cyclesPerSecond > bestHeadless.cyclesPerSecond) bestHeadless = h;
    if (w.cyclesPerSecond > bestWindow.cyclesPerSecond) bestWindow = w;
  }
  Print("headless", bestHeadless);
  Print("window", bestWindow);
  std::printf("the window costs %.1f%% of the cycles\n",
              100.0 * (1.0 - bestWindow.cyclesPerSecond / bestHeadless.cyclesPerSecond));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) {
    const bool help = std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h";
    std::fputs(
        "usage: poolsim_window_bench\n"
        "What showing the run in a window costs it: the default scenario in rounds, headless and in a\n"
        "window (on a private Xvfb when one is installed, else on $DISPLAY), the best round of each.\n",
        help ? stdout : stderr);
    return help ? 0 : 2;
  }
  for (const char* file : {"Cell.1", "Cell.2", "helix.img"}) {
    if (!std::filesystem::is_regular_file(dataDir / file)) {
      std::fprintf(stderr, "poolsim_window_bench: %s holds no %s\n", dataDir.c_str(), file);
      return 1;
    }
  }
  // Caught here, so that the private X server is stopped on the way out.
  try {
    return Run();
  } catch (const common::FatalError& error) {
    return common::ReportFatalError(error);
  }
}
