// poolsim --serve-runs: runs served one after another in one process, with the bank's memory kept
// between them, against the same runs as programs of their own.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "run_poolsim.h"

extern char** environ;

namespace poolsim::testing {
namespace {

namespace fs = std::filesystem;

const fs::path poolsim = BuiltProgram("poolsim");

std::string Request(const fs::path& directory, const std::string& memory, const std::vector<std::string>& arguments) {
  std::string request =
      std::to_string(arguments.size()) + '\0' + directory.string() + '\0' + "run.log" + '\0' + memory + '\0';
  for (const std::string& argument : arguments) request += argument + '\0';
  return request;
}

// One poolsim --serve-runs, spoken to through its standard input and output.
class Server {
 public:
  Server() {
    int toServer[2];
    int fromServer[2];
    EXPECT_EQ(pipe2(toServer, O_CLOEXEC), 0);
    EXPECT_EQ(pipe2(fromServer, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, toServer[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, fromServer[1], STDOUT_FILENO);
    const std::string program = poolsim.string();
    char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>("--serve-runs"), nullptr};
    EXPECT_EQ(posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    close(toServer[0]);
    close(fromServer[1]);
    requests_ = toServer[1];
    answers_ = fromServer[0];
  }
  ~Server() {
    if (requests_ >= 0) close(requests_);
    close(answers_);
    if (pid_ > 0) waitpid(pid_, nullptr, 0);
  }

  void Send(const std::string& bytes) {
    EXPECT_EQ(write(requests_, bytes.data(), bytes.size()), ssize_t(bytes.size()));
  }

  // The answer's line without its newline; empty when the server ended without one.
  std::string Answer() {
    std::string line;
    char c = 0;
    while (read(answers_, &c, 1) == 1 && c != '\n') line += c;
    return line;
  }

  // Closes its input and waits for its exit code.
  int End() {
    close(requests_);
    requests_ = -1;
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = 0;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  pid_t pid_ = 0;
  int requests_ = -1;
  int answers_ = -1;
};

// Every file under directory by its path there, logs and summaries aside (they hold times).
std::map<std::string, std::string> Contents(const fs::path& directory) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(directory)) {
    const std::string name = entry.path().filename().string();
    if (!entry.is_regular_file() || name == "run.log" || name.ends_with(".json")) continue;
    files[fs::relative(entry.path(), directory).string()] = ReadFile(entry.path());
  }
  return files;
}

std::vector<std::string> Epoch(int number) {
  const std::string cycles = std::to_string((number + 1) * 4000);
  std::vector<std::string> arguments{"--display=none",
                                     "--quiet",
                                     "--clock=1993-07-04 14:05:00",
                                     "--set",
                                     "banker=1",
                                     "--cycles=" + cycles,
                                     "--save=e" + std::to_string(number),
                                     "--summary=s.json",
                                     "--census=census" + std::to_string(number) + ".csv",
                                     "--stats=stats" + std::to_string(number) + ".csv"};
  arguments.push_back(number == 0 ? "--seed=77" : "--load=e" + std::to_string(number - 1));
  return arguments;
}

// Between two runs a bank changes by hand as a user may change it: the last genotype of the
// fullest length goes, and the first of that length takes the second's words.
void ChangeBankByHand(const fs::path& bank) {
  fs::path fullest;
  size_t most = 0;
  for (const auto& length : fs::directory_iterator(bank)) {
    const size_t files = static_cast<size_t>(std::distance(fs::directory_iterator(length), fs::directory_iterator()));
    if (files > most) {
      most = files;
      fullest = length.path();
    }
  }
  ASSERT_GE(most, 3u) << "the run banked too little to change";
  std::vector<fs::path> files;
  for (const auto& file : fs::directory_iterator(fullest)) files.push_back(file.path());
  std::sort(files.begin(), files.end());
  fs::remove(files.back());
  std::ofstream(files[0], std::ios::binary | std::ios::trunc) << ReadFile(files[1]);
}

TEST(RunServer, ServedRunsWriteTheFilesOfProgramsOfTheirOwn) {
  ScratchDirectory fresh;
  ScratchDirectory served;
  CopyAncestors(fresh.path, oneEndedPair);
  CopyAncestors(served.path, oneEndedPair);
  Server server;
  for (int epoch = 0; epoch < 3; ++epoch) {
    if (epoch == 2) {
      ChangeBankByHand(fresh.path / "BANK");
      ChangeBankByHand(served.path / "BANK");
    }
    std::string arguments;
    for (const std::string& argument : Epoch(epoch)) arguments += "'" + argument + "' ";
    const ProgramRun run = RunIn(fresh.path, poolsim, arguments);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    server.Send(Request(served.path, "the bank", Epoch(epoch)));
    ASSERT_EQ(server.Answer(), "0") << ReadFile(served.path / "run.log");
    const auto expected = Contents(fresh.path);
    ASSERT_TRUE(expected.count("e" + std::to_string(epoch) + ".svx"));
    EXPECT_TRUE(expected == Contents(served.path)) << "epoch " << epoch;
  }
  EXPECT_EQ(ReadFile(served.path / "run.log").rfind("4000 cycles, ", 0), 0u) << ReadFile(served.path / "run.log");
  EXPECT_EQ(server.End(), 0);
}

TEST(RunServer, AFailedRunIsAnsweredAndEndsTheServer) {
  ScratchDirectory dir;
  CopyAncestors(dir.path, oneEndedPair);
  Server server;
  server.Send(Request(dir.path, "", {"--display=none", "--cycles=10", "--load=missing"}));
  EXPECT_EQ(server.Answer(), "1");
  EXPECT_NE(ReadFile(dir.path / "run.log").find("--load=missing: files missing"), std::string::npos);
  EXPECT_EQ(server.Answer(), "");
  EXPECT_EQ(server.End(), 1);
}

TEST(RunServer, WhatItCannotCarryOutIsRefused) {
  struct Case {
    std::string request;
    std::string answer;
  };
  const Case cases[] = {
      {std::string("x") + '\0', "2 a request that is no COUNT DIRECTORY LOG MEMORY ARGUMENT... each ended by NUL"},
      {Request("/no/such/place", "", {"--version"}), "2 /no/such/place: cannot run there: " + ErrorText(ENOENT)},
  };
  for (const Case& refused : cases) {
    Server server;
    server.Send(refused.request);
    EXPECT_EQ(server.Answer(), refused.answer);
    EXPECT_EQ(server.End(), 2);
  }
  ScratchDirectory dir;
  const ProgramRun alone = RunIn(dir.path, poolsim, "--serve-runs --cycles=5");
  EXPECT_EQ(alone.exitCode, 2);
  EXPECT_NE(alone.err.find("--serve-runs stands alone"), std::string::npos) << alone.err;
}

}  // namespace
}  // namespace poolsim::testing
