#include "tools/slicetab/raw_keyboard.h"

#include <termios.h>
#include <unistd.h>

#include <csignal>

namespace poolsim::slicetab {
namespace {

// A signal handler can reach only static storage; one terminal per process is all this needs.
struct SavedTerminal {
  int fd = -1;
  termios settings{};
  volatile sig_atomic_t saved = 0;
};
SavedTerminal savedTerminal;

constexpr int restoredSignals[] = {SIGINT, SIGQUIT, SIGHUP, SIGTERM};

void RestoreTerminal() {
  if (savedTerminal.saved) tcsetattr(savedTerminal.fd, TCSAFLUSH, &savedTerminal.settings);
}

// Put the terminal back, then die of the same signal so the parent sees the true cause.
void RestoreAndReraise(int signalNumber) {
  RestoreTerminal();
  std::signal(signalNumber, SIG_DFL);
  std::raise(signalNumber);
}

}  // namespace

RawKeyboard::RawKeyboard(int fd) {
  termios settings{};
  if (savedTerminal.saved || !isatty(fd) || tcgetattr(fd, &settings) != 0) return;
  savedTerminal.fd = fd;
  savedTerminal.settings = settings;
  savedTerminal.saved = 1;
  for (int signalNumber : restoredSignals) std::signal(signalNumber, RestoreAndReraise);

  // Only the line discipline changes: output processing stays, so "\n" still starts a new line,
  // and signal keys stay, so Ctrl-C still ends the program.
  settings.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
  settings.c_cc[VMIN] = 1;
  settings.c_cc[VTIME] = 0;
  if (tcsetattr(fd, TCSANOW, &settings) != 0) {
    savedTerminal.saved = 0;
    for (int signalNumber : restoredSignals) std::signal(signalNumber, SIG_DFL);
    return;
  }
  active_ = true;
}

RawKeyboard::~RawKeyboard() {
  if (!active_) return;
  RestoreTerminal();
  savedTerminal.saved = 0;
  for (int signalNumber : restoredSignals) std::signal(signalNumber, SIG_DFL);
}

}  // namespace poolsim::slicetab
