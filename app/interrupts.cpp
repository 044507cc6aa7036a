#include "app/interrupts.h"

#include <csignal>

#include "ui/backends/terminal.h"

namespace poolsim::app {
namespace {

volatile sig_atomic_t received = 0;

void OnInterrupt(int number) {
  if (received != 0) {
    // The operator insists. The signal is blocked while its handler runs, so it takes its default
    // course the moment this returns.
    std::signal(number, SIG_DFL);
    std::raise(number);
    return;
  }
  received = number;
}

}  // namespace

void CatchInterrupts() {
  ui::SetInterruptStopsRun(true);
  for (const int number : {SIGINT, SIGTERM}) {
    struct sigaction previous {};
    if (sigaction(number, nullptr, &previous) != 0) continue;
    if ((previous.sa_flags & SA_SIGINFO) != 0 || previous.sa_handler != SIG_DFL) continue;
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    // Restarted: a write under way when the signal comes goes on as if nothing had happened.
    action.sa_flags = SA_RESTART;
    sigaction(number, &action, nullptr);
  }
}

int InterruptSignal() { return received != 0 ? received : ui::StopSignal(); }

}  // namespace poolsim::app
