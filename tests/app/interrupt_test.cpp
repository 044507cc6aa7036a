// SIGINT and SIGTERM end a headless run as the Q key does: after a whole cycle, with --save still
// saving; a second signal ends the program at once.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "genomes/save_load.h"
#include "run_poolsim.h"

extern char** environ;

namespace poolsim::testing {
namespace {

namespace fs = std::filesystem;

// Starts poolsim in dir with both signals at their default, whatever the test program was started
// with, and standard output and error into files of dir.
pid_t StartPoolsim(const fs::path& dir, const std::vector<std::string>& arguments) {
  CopyAncestors(dir, oneEndedPair);
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addchdir_np(&files, dir.c_str());
  posix_spawn_file_actions_addopen(&files, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&files, STDOUT_FILENO, (dir / "out.txt").c_str(), O_WRONLY | O_CREAT, 0644);
  posix_spawn_file_actions_addopen(&files, STDERR_FILENO, (dir / "err.txt").c_str(), O_WRONLY | O_CREAT, 0644);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t signals;
  sigemptyset(&signals);
  posix_spawnattr_setsigmask(&attributes, &signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  posix_spawnattr_setsigdefault(&attributes, &signals);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  const std::string program = BuiltProgram("poolsim").string();
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int error = posix_spawn(&pid, program.c_str(), &files, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&files);
  posix_spawnattr_destroy(&attributes);
  return error == 0 ? pid : -1;
}

// Waits, within a generous bound, until the file exists with something in it.
bool AppearsWithContents(const fs::path& file) {
  for (int i = 0; i < 6000; ++i) {
    std::error_code error;
    if (fs::file_size(file, error) > 0 && !error) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

std::unique_ptr<engine::World> LoadedSave(const fs::path& base) {
  auto world = std::make_unique<engine::World>();
  const genomes::LoadResult loaded = genomes::LoadSystem(*world, base.string());
  EXPECT_EQ(loaded.outcome, genomes::LoadOutcome::loaded) << loaded.message;
  return world;
}

const std::vector<std::string> longRun = {"--display=none", "--seed=3", "--cycles=2000000000", "--trace=trace.txt",
                                          "--save=S"};

TEST(Interrupts, OneSignalEndsTheRunAfterAWholeCycleAndSaves) {
  for (const int signal : {SIGINT, SIGTERM}) {
    ScratchDirectory dir;
    const pid_t pid = StartPoolsim(dir.path, longRun);
    ASSERT_GT(pid, 0);
    // The trace is written in blocks: once a block is out, the run is well under way.
    ASSERT_TRUE(AppearsWithContents(dir.path / "trace.txt")) << "the run never started";
    ASSERT_EQ(kill(pid, signal), 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << strsignal(signal) << ": " << ReadFile(dir.path / "err.txt");
    EXPECT_NE(ReadFile(dir.path / "out.txt").find(" cycles, "), std::string::npos) << "the run's summary";

    // The save is of the state after the last cycle the trace shows.
    const std::string trace = ReadFile(dir.path / "trace.txt");
    const size_t lastLine = trace.rfind('\n', trace.size() - 2) + 1;
    const int32_t lastCycle = std::stoi(trace.substr(lastLine));
    EXPECT_EQ(LoadedSave(dir.path / "S")->counters.cycleCount, lastCycle) << strsignal(signal);
  }
}

// The end of the run is held up on purpose: the snapshot goes to a pipe that nobody reads, whose
// opening waits. A second interrupt then ends the program there and then, by the signal; the save
// made before stays whole.
TEST(Interrupts, ASecondSignalEndsTheProgramAtOnce) {
  ScratchDirectory dir;
  ASSERT_EQ(mkfifo((dir.path / "shot.png").c_str(), 0644), 0);
  std::vector<std::string> arguments = longRun;
  arguments.push_back("--snapshot=shot.png");
  const pid_t pid = StartPoolsim(dir.path, arguments);
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(AppearsWithContents(dir.path / "trace.txt")) << "the run never started";
  ASSERT_EQ(kill(pid, SIGINT), 0);
  // The settings file is renamed into place last: once it is there, the save is complete.
  ASSERT_TRUE(AppearsWithContents(dir.path / "S.sv3")) << ReadFile(dir.path / "err.txt");
  ASSERT_EQ(kill(pid, SIGINT), 0);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << "status " << status;
  EXPECT_GT(LoadedSave(dir.path / "S")->counters.cycleCount, 0);
}

}  // namespace
}  // namespace poolsim::testing
