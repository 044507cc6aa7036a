#include "ui/display_choice.h"

#include <unistd.h>

#include <cstdlib>

#include "ui/backends/terminal.h"

namespace poolsim::ui {
namespace {

bool Named(const char* variable) {
  const char* value = std::getenv(variable);
  return value != nullptr && value[0] != '\0';
}

// Null with the reason in `error` when the display cannot be had.
std::unique_ptr<Backend> OpenKind(DisplayKind kind, std::string& error) {
  switch (kind) {
    case DisplayKind::terminal:
      return TerminalBackend::Open(error);
    case DisplayKind::window:
      error = "this build has no window display";
      return nullptr;
    case DisplayKind::none:
      return nullptr;
  }
  return nullptr;
}

}  // namespace

DisplayEnvironment ReadDisplayEnvironment() {
  DisplayEnvironment environment;
#ifdef POOLSIM_HAVE_WINDOW
  environment.windowBuilt = true;
#endif
  environment.displayNamed = Named("DISPLAY") || Named("WAYLAND_DISPLAY");
  environment.inputIsTerminal = isatty(STDIN_FILENO) != 0;
  environment.outputIsTerminal = isatty(STDOUT_FILENO) != 0;
  return environment;
}

DisplayCandidates CandidatesFor(DisplayRequest request, const DisplayEnvironment& environment) {
  DisplayCandidates candidates{};
  auto add = [&candidates](DisplayKind kind) { candidates.kinds[static_cast<size_t>(candidates.count++)] = kind; };
  switch (request) {
    case DisplayRequest::window: add(DisplayKind::window); break;
    case DisplayRequest::terminal: add(DisplayKind::terminal); break;
    case DisplayRequest::none: add(DisplayKind::none); break;
    case DisplayRequest::automatic:
      if (environment.windowBuilt && environment.displayNamed) add(DisplayKind::window);
      if (environment.inputIsTerminal && environment.outputIsTerminal) add(DisplayKind::terminal);
      add(DisplayKind::none);
      break;
  }
  return candidates;
}

OpenedDisplay OpenDisplay(DisplayRequest request) {
  const DisplayCandidates candidates = CandidatesFor(request, ReadDisplayEnvironment());
  OpenedDisplay opened;
  for (int i = 0; i < candidates.count; ++i) {
    const DisplayKind kind = candidates.kinds[static_cast<size_t>(i)];
    std::string error;
    opened.backend = OpenKind(kind, error);
    opened.kind = kind;
    if (opened.backend != nullptr || kind == DisplayKind::none) return opened;
    // Asked for by name, its failure ends the run; chosen automatically, the next one is tried.
    if (request != DisplayRequest::automatic) {
      const char* name = kind == DisplayKind::window ? "window" : "terminal";
      opened.error = std::string("the ") + name + " display cannot be opened: " + error;
      return opened;
    }
  }
  return opened;
}

}  // namespace poolsim::ui
