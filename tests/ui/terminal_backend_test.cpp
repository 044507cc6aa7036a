// The terminal backend on a pseudo-terminal: a forked child takes the terminal over, and the test
// plays the operator on the other side, typing and reading what is shown.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "common/fatal_error.h"
#include "common/io_error.h"
#include "ui/backends/terminal.h"
#include "ui/screen.h"

namespace poolsim::ui {
namespace {

constexpr char marker[] = "poolsim on a terminal";
constexpr char leftAlternateScreen[] = "\x1b[?1049l";

// The child's side: the backend on its standard input and output, a line of text shown.
struct ChildDisplay {
  ChildDisplay() {
    std::string error;
    backend = TerminalBackend::Open(error);
    if (!backend) _exit(100);
    screen = std::make_unique<Screen>();
    screen->backend = backend.get();
    WriteText(screen->text, marker);
    ShowText(*screen);
  }
  std::unique_ptr<TerminalBackend> backend;
  std::unique_ptr<Screen> screen;
};

class PtyChild {
 public:
  enum class Control { controlling, notControlling };
  // Runs `body` in a child on a new pseudo-terminal; its result is the child's exit code. A
  // terminal that is not the child's controlling one sends it no hang-up signal when it closes.
  explicit PtyChild(const std::function<int(int report)>& body, Control control = Control::controlling) {
    int ends[2];
    if (pipe(ends) != 0) return;
    winsize size{};
    size.ws_col = 100;
    size.ws_row = 40;
    if (control == Control::controlling) {
      pid_ = forkpty(&master_, nullptr, nullptr, &size);
    } else {
      int slave = -1;
      if (openpty(&master_, &slave, nullptr, nullptr, &size) != 0) return;
      pid_ = fork();
      if (pid_ == 0) {
        setsid();
        for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) dup2(slave, fd);
        close(master_);
        close(slave);
      } else {
        close(slave);
      }
    }
    if (pid_ == 0) {
      close(ends[0]);
      _exit(body(ends[1]));
    }
    close(ends[1]);
    report_ = ends[0];
  }
  ~PtyChild() {
    if (pid_ > 0 && !reaped_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) close(master_);
    if (report_ >= 0) close(report_);
  }
  PtyChild(const PtyChild&) = delete;
  PtyChild& operator=(const PtyChild&) = delete;

  bool started() const { return pid_ > 0 && report_ >= 0; }
  pid_t pid() const { return pid_; }

  // Reads what is shown until `text` appears after position `from`, or the terminal closes; a
  // generous bound on each wait keeps a broken backend from hanging the test.
  bool ShownAfter(size_t from, const std::string& text) {
    while (shown_.find(text, from) == std::string::npos) {
      if (master_ < 0) return false;
      pollfd ready{master_, POLLIN, 0};
      if (poll(&ready, 1, 20000) <= 0) return false;
      char buffer[4096];
      const ssize_t got = read(master_, buffer, sizeof buffer);
      if (got <= 0) return false;
      shown_.append(buffer, static_cast<size_t>(got));
    }
    return true;
  }
  bool Shown(const std::string& text) { return ShownAfter(0, text); }
  void ReadToEnd() { ShownAfter(shown_.size(), std::string(1, '\0') + "never shown"); }

  void HangUp() {
    close(master_);
    master_ = -1;
  }
  void Type(const std::string& keys) {
    ASSERT_EQ(write(master_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
  }
  void Resize(int columns, int rows) {
    winsize size{};
    size.ws_col = static_cast<unsigned short>(columns);
    size.ws_row = static_cast<unsigned short>(rows);
    ioctl(master_, TIOCSWINSZ, &size);
  }
  // The next code the child reported, or -1 when none came in time.
  int Reported() {
    pollfd ready{report_, POLLIN, 0};
    if (poll(&ready, 1, 20000) <= 0) return -1;
    uint8_t code = 0;
    return read(report_, &code, 1) == 1 ? code : -1;
  }
  // Drains the terminal meanwhile, so the child never blocks on a full one; a child that does not
  // end within the bound is killed, and its status says so.
  int Wait() {
    ReadToEnd();
    int status = 0;
    for (int tries = 0; tries < 2000 && waitpid(pid_, &status, WNOHANG) == 0; ++tries) usleep(10000);
    if (waitpid(pid_, &status, WNOHANG) == 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
    }
    reaped_ = true;
    return status;
  }
  tcflag_t LineFlags() const {
    termios settings{};
    tcgetattr(master_, &settings);
    return settings.c_lflag & (ICANON | ECHO);
  }
  const std::string& shown() const { return shown_; }

 private:
  int master_ = -1;
  int report_ = -1;
  pid_t pid_ = -1;
  bool reaped_ = false;
  std::string shown_;
};

void Report(int report, uint8_t code) { [[maybe_unused]] const ssize_t ignored = write(report, &code, 1); }

TEST(TerminalBackend, KeysArriveAsPcCodesWithoutEcho) {
  PtyChild child([](int report) {
    ChildDisplay display;
    for (;;) {
      const uint8_t code = ReadKey(*display.screen);
      Report(report, code);
      if (code == 'q') return 0;
    }
  });
  ASSERT_TRUE(child.started());
  ASSERT_TRUE(child.Shown(marker)) << child.shown();
  EXPECT_EQ(child.LineFlags(), 0u) << "raw mode: no line editing, no echo";

  child.Type("\x1b[A\x1b[6~\x1bOH\r\x7fx");
  for (const int expected : {0, 72, 0, 81, 0, 71, 13, 8, int{'x'}}) EXPECT_EQ(child.Reported(), expected);
  child.Type("\x1b");  // alone: Esc once the rest of a sequence has failed to come
  EXPECT_EQ(child.Reported(), 27);
  const size_t before = child.shown().size();
  child.Type("q");
  EXPECT_EQ(child.Reported(), 'q');

  const int status = child.Wait();
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(child.shown().find('x', before), std::string::npos) << "typed keys are not echoed";
  EXPECT_EQ(child.LineFlags(), static_cast<tcflag_t>(ICANON | ECHO));
}

// Every way out hands the terminal back as it was found: line editing and echo on, the alternate
// screen left, and what went to standard error meanwhile shown on the shell's screen. A fatal
// error is caught as poolsim's main catches it, after the display has gone; std::exit, which the
// program no longer calls, still finds the terminal handed back.
TEST(TerminalBackend, EveryWayOutRestoresTheTerminal) {
  enum class End { normally, fatalError, exitCall, interruptKey, terminate, hangUp };
  struct Case {
    const char* name;
    End end;
    int signal;  // the signal the child dies of; 0: it exits
    int exitCode;
  };
  const Case cases[] = {
      {"normal end", End::normally, 0, 0},     {"fatal input/output error", End::fatalError, 0, ENOSPC},
      {"std::exit", End::exitCall, 0, 3},      {"Ctrl-C", End::interruptKey, SIGINT, 0},
      {"SIGTERM", End::terminate, SIGTERM, 0}, {"SIGHUP", End::hangUp, SIGHUP, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PtyChild child([&c](int /*report*/) {
      try {
        ChildDisplay display;
        std::cout << "said meanwhile" << std::endl;
        if (c.end == End::normally) return 0;  // the backend goes with the display
        if (c.end == End::fatalError) common::RaiseIoError("BANK/0020/G0020.AAA", ENOSPC);
        if (c.end == End::exitCall) {
          std::cerr << "BANK/0020/G0020.AAA" << std::endl;
          std::exit(3);
        }
        while (WaitForKey(*display.screen)) common::PopKey(display.screen->keys);
        return 99;
      } catch (const common::FatalError& error) {
        return common::ReportFatalError(error);
      }
    });
    ASSERT_TRUE(child.started());
    ASSERT_TRUE(child.Shown(marker)) << child.shown();
    if (c.end == End::interruptKey) child.Type("\x03");
    if (c.end == End::terminate) kill(child.pid(), SIGTERM);
    if (c.end == End::hangUp) kill(child.pid(), SIGHUP);

    const int status = child.Wait();
    if (c.signal != 0) {
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal) << "status " << status;
    } else {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == c.exitCode) << "status " << status;
    }
    EXPECT_EQ(child.LineFlags(), static_cast<tcflag_t>(ICANON | ECHO));
    const size_t left = child.shown().find(leftAlternateScreen);
    if (left == std::string::npos) {
      ADD_FAILURE() << "the alternate screen was not left: " << child.shown();
      continue;
    }
    if (c.signal == 0) {
      EXPECT_NE(child.shown().find("said meanwhile", left), std::string::npos)
          << "what went to standard output must outlive the alternate screen";
    }
    if (c.end == End::fatalError || c.end == End::exitCall) {
      const char* told =
          c.end == End::fatalError ? "BANK/0020/G0020.AAA: No space left on device (error 28)" : "BANK/0020/G0020.AAA";
      EXPECT_NE(child.shown().find(told, left), std::string::npos)
          << "the error message must outlive the alternate screen";
    }
  }
}

TEST(TerminalBackend, InterruptCanStopTheRunInsteadOfTheProgram) {
  PtyChild child([](int report) {
    SetInterruptStopsRun(true);
    ChildDisplay display;
    const bool keyCame = WaitForKey(*display.screen);
    Report(report, keyCame ? 1 : 0);
    Report(report, display.backend->InputEnded() ? 1 : 0);
    Report(report, static_cast<uint8_t>(StopSignal()));
    display.backend.reset();
    return 0;
  });
  ASSERT_TRUE(child.started());
  ASSERT_TRUE(child.Shown(marker)) << child.shown();
  child.Type("\x03");
  EXPECT_EQ(child.Reported(), 0) << "the wait gives up";
  EXPECT_EQ(child.Reported(), 1) << "and no key will come";
  EXPECT_EQ(child.Reported(), SIGINT);
  const int status = child.Wait();
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(child.LineFlags(), static_cast<tcflag_t>(ICANON | ECHO));
}

// A terminal that goes away ends the program as the hang-up signal does, even when no such signal
// comes: a run nobody can see or stop must not go on for ever.
TEST(TerminalBackend, AHungUpTerminalEndsTheProgramAsAHangUp) {
  PtyChild child(
      [](int report) {
        ChildDisplay display;
        Report(report, 1);
        for (;;) {
          display.backend->Poll(*display.screen);
          usleep(1000);
        }
        return 0;
      },
      PtyChild::Control::notControlling);
  ASSERT_TRUE(child.started());
  ASSERT_EQ(child.Reported(), 1);
  ASSERT_TRUE(child.Shown(marker));
  child.HangUp();
  const int status = child.Wait();
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGHUP) << "status " << status;
}

TEST(TerminalBackend, TooSmallTerminalIsToldAndRedrawnWhenResized) {
  PtyChild child([](int /*report*/) {
    ChildDisplay display;
    while (ReadKey(*display.screen) != 'q') {
    }
    return 0;
  });
  ASSERT_TRUE(child.started());
  ASSERT_TRUE(child.Shown(marker)) << child.shown();
  size_t from = child.shown().size();
  child.Resize(60, 20);
  EXPECT_TRUE(child.ShownAfter(from, "enlarge")) << child.shown().substr(from);
  from = child.shown().size();
  child.Resize(100, 40);
  EXPECT_TRUE(child.ShownAfter(from, marker)) << child.shown().substr(from);
  child.Type("q");
  const int status = child.Wait();
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(TerminalBackend, RefusesWhatIsNoTerminal) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(ends[0], STDIN_FILENO);
    std::string error;
    const bool opened = TerminalBackend::Open(error) != nullptr;
    _exit(!opened && error == "standard input is not a terminal" ? 0 : 1);
  }
  close(ends[0]);
  close(ends[1]);
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace poolsim::ui
