// poolsim in a window on a private X server, driven with xdotool as an operator drives it: pause,
// resume, save under a typed name, quit, close the window; the picture read back through
// screenshots.
#ifdef POOLSIM_HAVE_WINDOW

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "../ui/x_server.h"
#include "engine/world.h"
#include "genomes/save_load.h"
#include "run_poolsim.h"
#include "ui/palette.h"
#include "ui/pool_map.h"
#include "ui/ui_state.h"
#include "window_close.h"

extern char** environ;

namespace poolsim::testing {
namespace {

namespace fs = std::filesystem;

const fs::path poolsim = BuiltProgram("poolsim");
const fs::path dataDir = oneEndedPair;

// The map's frame and the message box, in the picture's own pixels.
constexpr int mapLeft = 137, mapTop = 0, mapRight = 639, mapBottom = 386;
constexpr int boxLeft = 220, boxTop = 100, boxRight = 420, boxBottom = 130;

Rgb8 Colour(int index) {
  const ui::Rgb& c = ui::vgaPalette[static_cast<size_t>(index)];
  return {c.red, c.green, c.blue};
}

// poolsim started in a directory with a display; killed if the test ends before it does.
class Running {
 public:
  Running(const XServer& server, const fs::path& dir, const std::string& arguments) {
    const std::string command = "cd '" + dir.string() + "' && DISPLAY=" + server.Display() + " exec '" +
                                poolsim.string() + "' " + arguments + " < /dev/null > out.txt 2> err.txt";
    const char* argv[] = {"sh", "-c", command.c_str(), nullptr};
    if (posix_spawn(&pid_, "/bin/sh", nullptr, nullptr, const_cast<char* const*>(argv), environ) != 0) pid_ = -1;
  }
  ~Running() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  Running(const Running&) = delete;
  Running& operator=(const Running&) = delete;

  bool Started() const { return pid_ > 0; }
  void Stop() const { kill(pid_, SIGSTOP); }
  void Continue() const { kill(pid_, SIGCONT); }
  void Signal(int number) const { kill(pid_, number); }

  // The exit code once the program has ended by itself within the time given; -1 if it has not.
  int ExitCode(std::chrono::seconds within) {
    const auto deadline = std::chrono::steady_clock::now() + within;
    while (std::chrono::steady_clock::now() < deadline) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return -1;
  }

 private:
  pid_t pid_ = -1;
};

class WindowRun : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string missing = MissingWindowTool();
    if (!missing.empty()) GTEST_SKIP() << missing << " is not installed";
    server_ = std::make_unique<XServer>(1280, 1024);
    ASSERT_TRUE(server_->Running()) << "Xvfb did not start";
    for (const char* name : {"Cell.1", "Cell.2", "helix.img"}) fs::copy_file(dataDir / name, dir_.path / name);
  }

  // Keys to the window, which has the keyboard focus.
  void Keys(const std::string& keys) const {
    int status = -1;
    Capture(server_->Env() + "xdotool search --name '^poolsim' windowfocus --sync key --delay 0 " + keys, &status);
    ASSERT_EQ(status, 0) << "xdotool could not send " << keys;
  }

  // The window's title: the run's status line.
  std::string Title() const {
    std::string title = Capture(server_->Env() + "xdotool search --name '^poolsim' getwindowname 2>/dev/null");
    while (!title.empty() && title.back() == '\n') title.pop_back();
    return title;
  }

  // The number after `word ` in the title; -1 when the title has none.
  int64_t TitleNumber(const std::string& title, const std::string& word) const {
    const size_t at = title.find(word + " ");
    if (at == std::string::npos) return -1;
    return std::atoll(title.c_str() + at + word.size() + 1);
  }

  // The title once it passes `shows`, or the last one read.
  std::string TitleWhen(const std::function<bool(const std::string&)>& shows) const {
    std::string title;
    for (int attempt = 0; attempt < 200; ++attempt) {
      title = Title();
      if (shows(title)) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return title;
  }

  // Cycles a second over a few seconds, by the cycle count of the title.
  double MeasuredRate() const {
    const auto started = std::chrono::steady_clock::now();
    const int64_t first = TitleNumber(Title(), "cycle");
    std::this_thread::sleep_for(std::chrono::seconds(3));
    const int64_t last = TitleNumber(Title(), "cycle");
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    return static_cast<double>(last - first) / seconds;
  }

  // The screen pixel at the centre of the picture's pixel (x, y).
  Rgb8 At(const ScreenShot& shot, int x, int y) const {
    return shot.At(window_.x + x * factor_ + factor_ / 2, window_.y + y * factor_ + factor_ / 2);
  }

  // The first screenshot that passes `shows`, or the last one taken: the window shows what the
  // program presents within a frame or so, not at once.
  ScreenShot ShotWhen(const std::function<bool(const ScreenShot&)>& shows) const {
    ScreenShot shot;
    for (int attempt = 0; attempt < 100; ++attempt) {
      shot = server_->Shot(dir_.path / "screen.rgb");
      if (shot.width > 0 && shows(shot)) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return shot;
  }

  bool FramesShown(const ScreenShot& shot) const {
    return At(shot, mapLeft, 200) == Colour(9) && At(shot, mapRight, 200) == Colour(9);
  }

  bool PausedBoxShown(const ScreenShot& shot) const {
    return At(shot, boxLeft + 2, boxTop + 2) == Colour(4) && At(shot, boxLeft + 10, boxTop + 10) == Colour(1);
  }

  void ExpectFrames(const ScreenShot& shot) const {
    for (const auto& [x, y] : {std::pair{mapLeft, 200}, {mapRight, 200}, {400, mapTop}, {400, mapBottom}}) {
      EXPECT_EQ(At(shot, x, y), Colour(9)) << "the map frame at " << x << "," << y;
    }
    EXPECT_EQ(At(shot, 0, 479), Colour(9)) << "the panel frame";
    EXPECT_EQ(At(shot, mapRight, 479), Colour(9)) << "the command bar frame";
  }

  ScratchDirectory dir_;
  std::unique_ptr<XServer> server_;
  WindowGeometry window_;
  int factor_ = 1;
};

TEST_F(WindowRun, PauseResumeSaveUnderATypedNameAndQuit) {
  Running run(*server_, dir_.path, "--display=window --seed=7");
  ASSERT_TRUE(run.Started());
  window_ = FindWindow(*server_, "poolsim.*");
  ASSERT_GT(window_.width, 0) << "no window appeared; poolsim said: " << ReadFile(dir_.path / "out.txt")
                              << ReadFile(dir_.path / "err.txt");
  // 1280x1024 holds the 640x480 picture twice over, not three times.
  factor_ = window_.width / 640;
  EXPECT_EQ(factor_, 2);
  EXPECT_EQ(window_.width, 640 * factor_);
  EXPECT_EQ(window_.height, 480 * factor_);

  Keys("p");
  const ScreenShot paused = ShotWhen([this](const ScreenShot& shot) { return PausedBoxShown(shot); });
  ASSERT_GT(paused.width, 0) << "no screenshot";
  ASSERT_TRUE(PausedBoxShown(paused)) << "P shows no pause box";
  ExpectFrames(paused);

  // Resume, then save and pause again with keys typed ahead: typed while the program is stopped,
  // they all reach it at once, so the P waits in the queue while the prompt saves and the paused
  // map is exactly the saved run.
  Keys("x");
  run.Stop();
  Keys("s shift+n shift+a shift+m shift+e Return p");
  run.Continue();
  for (int attempt = 0; attempt < 200 && !fs::exists(dir_.path / "NAME.sv3"); ++attempt) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  auto world = std::make_unique<engine::World>();
  const genomes::LoadResult loaded = genomes::LoadSystem(*world, (dir_.path / "NAME").string());
  ASSERT_EQ(loaded.outcome, genomes::LoadOutcome::loaded) << loaded.message;
  auto expected = std::make_unique<ui::UiState>();
  expected->screenFlags.screenShown = true;
  expected->screenFlags.graphicsActive = true;
  int liveCells = 0;
  for (uint16_t slot = 1; slot <= engine::slotCount; ++slot) {
    if (world->cells[slot].alive == 0) continue;
    ui::DrawCell(*world, *expected, slot);
    ++liveCells;
  }
  ui::PaintPoolMap(expected->screen);
  ASSERT_GT(liveCells, 0);
  int cellPixels = 0;
  auto differing = [&](const ScreenShot& shot) {
    int count = 0;
    cellPixels = 0;
    for (int y = mapTop + 1; y < mapBottom; ++y) {
      for (int x = mapLeft + 1; x < mapRight; ++x) {
        if (x >= boxLeft && x <= boxRight && y >= boxTop && y <= boxBottom) continue;
        const uint8_t index = ui::GetPixel(expected->screen.framebuffer, x, y);
        cellPixels += index != 0;
        if (At(shot, x, y) != Colour(index)) ++count;
      }
    }
    return count;
  };
  // The window may still show the first pause for a moment.
  const ScreenShot saved =
      ShotWhen([&](const ScreenShot& shot) { return PausedBoxShown(shot) && differing(shot) == 0; });
  ASSERT_TRUE(PausedBoxShown(saved)) << "no pause box after the save";
  ExpectFrames(saved);
  EXPECT_EQ(differing(saved), 0) << "map pixels that differ from the saved run's " << liveCells << " cells";
  EXPECT_GT(cellPixels, 1000) << "the saved run has hardly any cells on the map";

  Keys("x");
  Keys("q");
  EXPECT_EQ(run.ExitCode(std::chrono::seconds(20)), 0) << ReadFile(dir_.path / "err.txt");
  for (const char* name : {"NAME.sv1", "NAME.sv2", "NAME.sv3"}) EXPECT_TRUE(fs::exists(dir_.path / name)) << name;
}

// Ctrl-C while the pause box waits for a key: no key need ever come, so the wait gives way to the
// signal and the run ends as an interrupt ends it, with its --save written.
TEST_F(WindowRun, AnInterruptWhilePausedEndsTheRunAndSaves) {
  Running run(*server_, dir_.path, "--display=window --seed=7 --save=end");
  ASSERT_TRUE(run.Started());
  window_ = FindWindow(*server_, "poolsim.*");
  ASSERT_GT(window_.width, 0) << "no window appeared; poolsim said: " << ReadFile(dir_.path / "err.txt");
  factor_ = window_.width / 640;
  Keys("p");
  ASSERT_TRUE(PausedBoxShown(ShotWhen([this](const ScreenShot& shot) { return PausedBoxShown(shot); })))
      << "P shows no pause box";
  run.Signal(SIGINT);
  EXPECT_EQ(run.ExitCode(std::chrono::seconds(30)), 0) << ReadFile(dir_.path / "err.txt");
  for (const char* name : {"end.sv1", "end.sv2", "end.sv3", "end.svx"}) {
    EXPECT_TRUE(fs::exists(dir_.path / name)) << name;
  }
}

// The run has no end of its own: it waits for the test to find the window and press Q, however
// fast the engine is.
TEST_F(WindowRun, AutomaticTakesTheWindowWhenADisplayIsThere) {
  Running run(*server_, dir_.path, "--display=auto --seed=7");
  ASSERT_TRUE(run.Started());
  ASSERT_GT(FindWindow(*server_, "poolsim.*").width, 0)
      << "no window appeared; poolsim said: " << ReadFile(dir_.path / "err.txt");
  Keys("q");
  EXPECT_EQ(run.ExitCode(std::chrono::seconds(60)), 0) << ReadFile(dir_.path / "err.txt");
}

#ifdef POOLSIM_HAVE_X11
// The window closed while the save prompt waits for a name: no answer can come, so the run ends
// with the message and exit code 1 and nothing is saved, by a normal exit: the display thread is
// stopped on the way out, not left drawing while the process tears itself down.
TEST_F(WindowRun, ClosingTheWindowDuringAPromptEndsTheRunWithoutSaving) {
  Running run(*server_, dir_.path, "--display=window --seed=7");
  ASSERT_TRUE(run.Started());
  window_ = FindWindow(*server_, "poolsim.*");
  ASSERT_GT(window_.width, 0) << "no window appeared; poolsim said: " << ReadFile(dir_.path / "err.txt");
  factor_ = window_.width / 640;
  ASSERT_TRUE(FramesShown(ShotWhen([this](const ScreenShot& shot) { return FramesShown(shot); })))
      << "the run's screen does not appear";

  Keys("s");
  // The prompt's text screen takes the place of the graphics picture.
  ASSERT_FALSE(FramesShown(ShotWhen([this](const ScreenShot& shot) { return !FramesShown(shot); })))
      << "S opens no prompt";
  const std::string id = Capture(server_->Env() + "xdotool search --onlyvisible --name '^poolsim'");
  ASSERT_TRUE(AskWindowToClose(server_->Display(), std::strtoul(id.c_str(), nullptr, 10))) << "window " << id;

  // -1 also when a signal ended it: a crash, or std::terminate's abort.
  EXPECT_EQ(run.ExitCode(std::chrono::seconds(60)), 1);
  EXPECT_EQ(ReadFile(dir_.path / "err.txt"), "poolsim: the window was closed, but the program waits for an answer\n");
  for (const auto& entry : fs::directory_iterator(dir_.path)) {
    const std::string name = entry.path().filename().string();
    EXPECT_TRUE(name == "Cell.1" || name == "Cell.2" || name == "helix.img" || name == "out.txt" || name == "err.txt")
        << "written by the closed run: " << name;
  }
}
#endif  // POOLSIM_HAVE_X11

// The 640x480 picture stays as it is; the window's title says that the pool has frozen.
TEST_F(WindowRun, AFrozenPoolIsShownInTheTitle) {
  fs::remove(dir_.path / "Cell.2");
  WriteFile(dir_.path / "Cell.1", "TEMP_AX_AX\r\nNOP\r\nJTMB_AX_AX\r\n");  // never divides
  Running run(*server_, dir_.path, "--display=window --seed=7 --frozen-after=50");
  ASSERT_TRUE(run.Started());
  int status = -1;
  const std::string title =
      Capture(server_->Env() + "timeout 60 xdotool search --sync --name 'frozen' getwindowname", &status);
  ASSERT_EQ(status, 0) << "no window title told of the frozen pool; poolsim said: " << ReadFile(dir_.path / "err.txt");
  EXPECT_EQ(title.rfind("poolsim: the pool is frozen: no cell has divided since cycle 0 (50 cycles); memSpace 3 "
                        "stays below reaperThreshold 20000 and no cell divides - cycle ",
                        0),
            0u)
      << title;
  Keys("q");
  EXPECT_EQ(run.ExitCode(std::chrono::seconds(60)), 0) << ReadFile(dir_.path / "err.txt");
  EXPECT_EQ(ReadFile(dir_.path / "err.txt"), "") << "a display run says it in the title only";
}

// The one test that measures time, loosely: the rate limit holds a run to about its rate, and +
// doubles it. Its suite name marks it as a display test that may be run again on a busy machine.
class WindowPace : public WindowRun {};

TEST_F(WindowPace, FiftyCyclesASecondAndPlusDoublesTheLimit) {
  Running run(*server_, dir_.path, "--display=window --seed=7 --max-cps=50");
  ASSERT_TRUE(run.Started());
  ASSERT_GT(FindWindow(*server_, "poolsim.*").width, 0)
      << "no window appeared; poolsim said: " << ReadFile(dir_.path / "err.txt");
  const std::string limited =
      TitleWhen([](const std::string& title) { return title.find("cycles/s") != std::string::npos; });
  EXPECT_EQ(limited.rfind("poolsim: cycle ", 0), 0u) << limited;
  EXPECT_NE(limited.find("population "), std::string::npos) << limited;
  EXPECT_NE(limited.find(", limit 50 "), std::string::npos) << limited;
  const double slow = MeasuredRate();
  EXPECT_GT(slow, 30) << "about 50 cycles a second";
  EXPECT_LT(slow, 75) << "about 50 cycles a second";

  Keys("plus");
  const std::string raised =
      TitleWhen([](const std::string& title) { return title.find(", limit 100 ") != std::string::npos; });
  EXPECT_NE(raised.find(", limit 100 "), std::string::npos) << raised;
  const double faster = MeasuredRate();
  EXPECT_GT(faster, slow * 1.4) << "+ doubles the limit";
  EXPECT_LT(faster, 150) << "about 100 cycles a second";

  Keys("equal");
  const std::string unlimited =
      TitleWhen([](const std::string& title) { return title.find(", no limit") != std::string::npos; });
  EXPECT_NE(unlimited.find(", no limit"), std::string::npos) << unlimited;
  Keys("q");
  EXPECT_EQ(run.ExitCode(std::chrono::seconds(60)), 0) << ReadFile(dir_.path / "err.txt");
}

TEST(WindowDisplay, AskedForWithoutADesktopEndsStartUpBeforeAnyCycle) {
  ScratchDirectory dir;
  for (const char* name : {"Cell.1", "Cell.2", "helix.img"}) fs::copy_file(dataDir / name, dir.path / name);
  const ProgramRun run = RunIn(dir.path, "env",
                               "-u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER '" + poolsim.string() +
                                   "' --display=window --cycles=5 --save=RUN");
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.out.find("VGA: the window display cannot be opened: no desktop"), std::string::npos) << run.out;
  EXPECT_FALSE(fs::exists(dir.path / "RUN.sv3")) << "nothing is saved";
}

}  // namespace
}  // namespace poolsim::testing

#endif  // POOLSIM_HAVE_WINDOW
