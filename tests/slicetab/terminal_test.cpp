// The program itself on a pseudo-terminal: keys act without Enter, and the terminal is left as
// it was found (line input with echo, as a new pseudo-terminal starts) however the program ends.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "tools/slicetab/raw_keyboard.h"

namespace poolsim::slicetab {
namespace {

const std::string programPath = POOLSIM_BINARY_DIR "/slicetab";

class Terminal {
 public:
  Terminal() {
    pid_ = forkpty(&master_, nullptr, nullptr, nullptr);
    if (pid_ == 0) {
      execl(programPath.c_str(), "slicetab", static_cast<char*>(nullptr));
      _exit(127);
    }
  }
  ~Terminal() {
    if (pid_ > 0 && !reaped_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) close(master_);
  }

  bool started() const { return pid_ > 0; }
  // Reads what the program shows until `count` line ends have arrived in total or the program
  // closes the terminal; a generous bound on each wait keeps a broken program from hanging us.
  void ReadLines(size_t count) {
    while (static_cast<size_t>(std::count(shown_.begin(), shown_.end(), '\n')) < count) {
      pollfd ready{master_, POLLIN, 0};
      if (poll(&ready, 1, 20000) <= 0) return;
      char buffer[4096];
      const ssize_t got = read(master_, buffer, sizeof buffer);
      if (got <= 0) return;
      shown_.append(buffer, static_cast<size_t>(got));
    }
  }
  void Type(char key) { ASSERT_EQ(write(master_, &key, 1), 1); }
  int Wait() {
    int status = 0;
    waitpid(pid_, &status, 0);
    reaped_ = true;
    return status;
  }
  termios Settings() const {
    termios settings{};
    tcgetattr(master_, &settings);
    return settings;
  }
  const std::string& shown() const { return shown_; }

 private:
  int master_ = -1;
  pid_t pid_ = -1;
  bool reaped_ = false;
  std::string shown_;
};

TEST(SlicetabOnATerminal, QuitsOnASingleKeystrokeAndRestoresTheTerminal) {
  Terminal terminal;
  ASSERT_TRUE(terminal.started());
  terminal.ReadLines(20);
  ASSERT_NE(terminal.shown().find("0020: 1   16   16"), std::string::npos) << terminal.shown();
  const termios during = terminal.Settings();
  EXPECT_EQ(during.c_lflag & (ICANON | ECHO), 0u);

  terminal.Type('x');  // no Enter: the key alone moves on
  terminal.ReadLines(40);
  ASSERT_NE(terminal.shown().find("0040: 1   10   10"), std::string::npos) << terminal.shown();
  terminal.Type('q');
  const int status = terminal.Wait();
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(terminal.shown().find("0041"), std::string::npos);
  EXPECT_EQ(terminal.shown().find('x'), std::string::npos);  // keys are not echoed

  EXPECT_EQ(terminal.Settings().c_lflag & (ICANON | ECHO), ICANON | ECHO);
}

TEST(SlicetabOnATerminal, InterruptAtAPauseRestoresTheTerminal) {
  Terminal terminal;
  ASSERT_TRUE(terminal.started());
  terminal.ReadLines(20);
  ASSERT_EQ(terminal.Settings().c_lflag & ICANON, 0u);
  terminal.Type('\x03');
  const int status = terminal.Wait();
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGINT);
  EXPECT_EQ(terminal.Settings().c_lflag & (ICANON | ECHO), ICANON | ECHO);
}

TEST(RawKeyboard, LeavesOtherInputAlone) {
  int pipeEnds[2];
  ASSERT_EQ(pipe(pipeEnds), 0);
  {
    RawKeyboard keyboard(pipeEnds[0]);
    EXPECT_FALSE(keyboard.active());
  }
  close(pipeEnds[0]);
  close(pipeEnds[1]);
}

}  // namespace
}  // namespace poolsim::slicetab
