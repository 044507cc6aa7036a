#include "ui/backends/terminal_state.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>

namespace poolsim::ui {
namespace {

// Alternate screen on, line wrap off (a character in the last column must not scroll the
// picture), cursor hidden. The first picture sent clears the screen.
constexpr char enterSequence[] = "\x1b[?1049h\x1b[?7l\x1b[?25l";
constexpr char leaveSequence[] = "\x1b[0m\x1b[?25h\x1b[?7h\x1b[?1049l";

// Standard output or error while the terminal is taken: what the program writes there would land
// on the alternate screen, in the middle of the picture, and vanish with it. It is kept in memory
// instead and written out once the shell's screen is back.
struct HeldStream {
  int fd;         // STDOUT_FILENO or STDERR_FILENO
  int held = -1;  // the stream goes here while the terminal is taken; -1: not held
  int real = -1;  // and back to this afterwards
};

// What the signal handlers need. A handler can reach only static storage, so the terminal's state
// lives here, once per process: there is only one terminal to take.
struct HeldTerminal {
  termios saved{};                  // the settings to give back
  termios raw{};                    // the settings while taken
  volatile sig_atomic_t taken = 0;  // raw mode and the alternate screen are on
  bool inUse = false;               // taken over, and not yet handed back by HandBackTerminal
  bool atExitInstalled = false;
  int screen = -1;    // the terminal the pictures go to: standard output as found
  int wakeRead = -1;  // a byte arrives here from a handler, ending a wait
  int wakeWrite = -1;
  HeldStream output{STDOUT_FILENO};
  HeldStream errors{STDERR_FILENO};
};
HeldTerminal held;

volatile sig_atomic_t resizeSeen = 0;
volatile sig_atomic_t resumeSeen = 0;
volatile sig_atomic_t stopSignal = 0;
volatile sig_atomic_t interruptStopsRun = 0;

enum class Handling { end, stop, suspend, resume, resize };

struct HandledSignal {
  int number;
  Handling handling;
  struct sigaction previous;
  bool installed;
};
// clang-format off
std::array<HandledSignal, 12> handledSignals{{
    {SIGINT, Handling::stop, {}, false},     {SIGTERM, Handling::stop, {}, false},
    {SIGHUP, Handling::end, {}, false},      {SIGQUIT, Handling::end, {}, false},
    {SIGABRT, Handling::end, {}, false},     {SIGSEGV, Handling::end, {}, false},
    {SIGBUS, Handling::end, {}, false},      {SIGFPE, Handling::end, {}, false},
    {SIGILL, Handling::end, {}, false},      {SIGTSTP, Handling::suspend, {}, false},
    {SIGCONT, Handling::resume, {}, false},  {SIGWINCH, Handling::resize, {}, false},
}};
// clang-format on

// Everything from here to the handlers runs inside signal handlers too: system calls only.

void WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t written = write(fd, data, size);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    data += written;
    size -= static_cast<size_t>(written);
  }
}

void Wake() {
  if (held.wakeWrite < 0) return;
  const char byte = 1;
  [[maybe_unused]] const ssize_t ignored = write(held.wakeWrite, &byte, 1);
}

void Hold(const HeldStream& stream) {
  if (stream.held >= 0) dup2(stream.held, stream.fd);
}

// Puts the stream back and writes out what it was given meanwhile; the store starts afresh.
void Release(const HeldStream& stream) {
  if (stream.held < 0) return;
  dup2(stream.real, stream.fd);
  char buffer[1024];
  off_t offset = 0;
  for (;;) {
    const ssize_t got = pread(stream.held, buffer, sizeof buffer, offset);
    if (got <= 0) break;
    WriteAll(stream.fd, buffer, static_cast<size_t>(got));
    offset += got;
  }
  [[maybe_unused]] const int truncated = ftruncate(stream.held, 0);
  lseek(stream.held, 0, SEEK_SET);
}

bool TakeTerminal() {
  if (tcsetattr(STDIN_FILENO, TCSADRAIN, &held.raw) != 0) return false;
  Hold(held.output);
  Hold(held.errors);
  WriteAll(held.screen, enterSequence, sizeof enterSequence - 1);
  held.taken = 1;
  return true;
}

void GiveTerminalBack() {
  if (!held.taken) return;
  held.taken = 0;
  WriteAll(held.screen, leaveSequence, sizeof leaveSequence - 1);
  // Flushing drops keys typed but never read, so they do not spill into the shell.
  tcsetattr(STDIN_FILENO, TCSAFLUSH, &held.saved);
  Release(held.output);
  Release(held.errors);
}

// What the C and C++ streams buffer is written out before a stream changes hands, so it lands on
// the side it was written for and keeps its order. Not from a signal handler: not safe there.
void FlushStreams() {
  std::cout.flush();
  std::fflush(stdout);
  std::fflush(stderr);
}

void SetDisposition(int number, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  sigaction(number, &action, nullptr);
}

void RaiseUnblocked(int number) {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, number);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(number);
}

// Gives the terminal back, then lets the signal do what it would have done, so the parent sees the
// true cause of death.
void EndBySignal(int number) {
  GiveTerminalBack();
  SetDisposition(number, SIG_DFL);
  RaiseUnblocked(number);
}

void OnStop(int number) {
  // A second interrupt while the first is still being handled means the operator insists.
  if (!interruptStopsRun || stopSignal != 0) {
    EndBySignal(number);
    return;
  }
  const int savedErrno = errno;
  stopSignal = number;
  Wake();
  errno = savedErrno;
}

void OnSuspend(int number);

void OnResume(int /*number*/) {
  const int savedErrno = errno;
  // Stopped from outside while the terminal was ours: whoever ran meanwhile may have reset it.
  if (held.taken && TakeTerminal()) {
    resumeSeen = 1;
    Wake();
  }
  errno = savedErrno;
}

void OnSuspend(int number) {
  const int savedErrno = errno;
  const bool wasTaken = held.taken != 0;
  GiveTerminalBack();
  SetDisposition(number, SIG_DFL);
  RaiseUnblocked(number);  // the process stops here until it is continued
  SetDisposition(number, OnSuspend);
  if (wasTaken && TakeTerminal()) {
    resumeSeen = 1;
    Wake();
  }
  errno = savedErrno;
}

void OnResize(int /*number*/) {
  const int savedErrno = errno;
  resizeSeen = 1;
  Wake();
  errno = savedErrno;
}

void GiveTerminalBackAtExit() {
  FlushStreams();
  GiveTerminalBack();
}

void (*HandlerFor(Handling handling))(int) {
  switch (handling) {
    case Handling::end: return EndBySignal;
    case Handling::stop: return OnStop;
    case Handling::suspend: return OnSuspend;
    case Handling::resume: return OnResume;
    case Handling::resize: return OnResize;
  }
  return EndBySignal;
}

// Only signals left at their default are taken over: one the program's starter ignores stays
// ignored, and a handler someone else installed (a sanitizer's, say) stays in charge.
void InstallHandlers() {
  for (HandledSignal& handled : handledSignals) {
    handled.installed = false;
    if (sigaction(handled.number, nullptr, &handled.previous) != 0) continue;
    if ((handled.previous.sa_flags & SA_SIGINFO) != 0 || handled.previous.sa_handler != SIG_DFL) continue;
    SetDisposition(handled.number, HandlerFor(handled.handling));
    handled.installed = true;
  }
}

void RestoreHandlers() {
  for (HandledSignal& handled : handledSignals) {
    if (handled.installed) sigaction(handled.number, &handled.previous, nullptr);
    handled.installed = false;
  }
}

// Keeps the handlers out while the terminal changes hands in the normal course.
class SignalsBlocked {
 public:
  SignalsBlocked() {
    sigset_t set;
    sigemptyset(&set);
    for (const HandledSignal& handled : handledSignals) sigaddset(&set, handled.number);
    sigprocmask(SIG_BLOCK, &set, &before_);
  }
  ~SignalsBlocked() { sigprocmask(SIG_SETMASK, &before_, nullptr); }
  SignalsBlocked(const SignalsBlocked&) = delete;
  SignalsBlocked& operator=(const SignalsBlocked&) = delete;

 private:
  sigset_t before_;
};

void CloseIfOpen(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

void ReleaseResources() {
  CloseIfOpen(held.wakeRead);
  CloseIfOpen(held.wakeWrite);
  CloseIfOpen(held.screen);
  for (HeldStream* stream : {&held.output, &held.errors}) {
    CloseIfOpen(stream->held);
    CloseIfOpen(stream->real);
  }
}

// A stream is held only when it shows on the terminal; redirected to a file, it stays as it is.
// Without the memory to hold it, it is simply not held.
void PrepareHold(HeldStream& stream) {
  if (!isatty(stream.fd)) return;
  stream.held = memfd_create("poolsim-held-output", MFD_CLOEXEC);
  stream.real = fcntl(stream.fd, F_DUPFD_CLOEXEC, 3);
  if (stream.held < 0 || stream.real < 0) {
    CloseIfOpen(stream.held);
    CloseIfOpen(stream.real);
  }
}

}  // namespace

bool TakeOverTerminal(std::string& error) {
  if (held.inUse) {
    error = "the terminal is already in use";
    return false;
  }
  if (!isatty(STDIN_FILENO)) {
    error = "standard input is not a terminal";
    return false;
  }
  if (!isatty(STDOUT_FILENO)) {
    error = "standard output is not a terminal";
    return false;
  }
  if (tcgetattr(STDIN_FILENO, &held.saved) != 0) {
    error = std::string("cannot read the terminal's settings: ") + std::strerror(errno);
    return false;
  }
  // Keys one at a time, unechoed, bytes as typed (CR stays CR, Ctrl-S and Ctrl-Q are keys); the
  // interrupt keys keep their signals and output processing stays.
  held.raw = held.saved;
  held.raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO | IEXTEN));
  held.raw.c_iflag &= static_cast<tcflag_t>(~(ICRNL | INLCR | IGNCR | IXON | ISTRIP));
  // read() waits for one byte: the program polls before it reads. A terminal whose reads return
  // nothing at once would read as end-of-file to a shell that gets it back before this program
  // has restored it (Ctrl-Z on a job whose wrapping shell stops first).
  held.raw.c_cc[VMIN] = 1;
  held.raw.c_cc[VTIME] = 0;

  int wake[2];
  if (pipe2(wake, O_NONBLOCK | O_CLOEXEC) != 0) {
    error = std::string("cannot create a pipe: ") + std::strerror(errno);
    return false;
  }
  held.wakeRead = wake[0];
  held.wakeWrite = wake[1];
  held.screen = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
  if (held.screen < 0) {
    error = std::string("cannot duplicate standard output: ") + std::strerror(errno);
    ReleaseResources();
    return false;
  }
  PrepareHold(held.output);
  PrepareHold(held.errors);
  // What start-up printed belongs on the shell's screen, not the alternate one.
  FlushStreams();
  if (!held.atExitInstalled && std::atexit(GiveTerminalBackAtExit) == 0) held.atExitInstalled = true;

  {
    SignalsBlocked blocked;
    stopSignal = 0;
    resizeSeen = 0;
    resumeSeen = 0;
    InstallHandlers();
    if (!TakeTerminal()) {
      error = std::string("cannot switch the terminal to raw mode: ") + std::strerror(errno);
      RestoreHandlers();
      ReleaseResources();
      return false;
    }
  }
  held.inUse = true;
  return true;
}

void HandBackTerminal() {
  FlushStreams();
  {
    SignalsBlocked blocked;
    GiveTerminalBack();
    RestoreHandlers();
  }
  ReleaseResources();
  held.inUse = false;
}

bool TerminalTaken() { return held.taken != 0; }

bool WriteToTerminal(const std::string& bytes) {
  size_t sent = 0;
  while (sent < bytes.size()) {
    const ssize_t written = write(held.screen, bytes.data() + sent, bytes.size() - sent);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    sent += static_cast<size_t>(written);
  }
  return true;
}

bool TerminalSize(int& columns, int& rows) {
  winsize size{};
  if (ioctl(held.screen, TIOCGWINSZ, &size) != 0 || size.ws_col == 0 || size.ws_row == 0) return false;
  columns = size.ws_col;
  rows = size.ws_row;
  return true;
}

bool TakeResize() {
  if (resizeSeen == 0) return false;
  resizeSeen = 0;
  return true;
}

bool TakeResume() {
  if (resumeSeen == 0) return false;
  resumeSeen = 0;
  return true;
}

bool ResizeOrResumePending() { return resizeSeen != 0 || resumeSeen != 0; }

int WakeDescriptor() { return held.wakeRead; }

void DrainWakeUps() {
  std::array<char, 64> drained;
  while (read(held.wakeRead, drained.data(), drained.size()) > 0) {
  }
}

void SetInterruptStopsRun(bool on) { interruptStopsRun = on ? 1 : 0; }

int StopSignal() { return stopSignal; }

}  // namespace poolsim::ui
