#include "ui/display_choice.h"

#include <unistd.h>

#include <cstdlib>

#include "ui/backends/terminal.h"
#ifdef POOLSIM_HAVE_WINDOW
#include "ui/backends/sdl/window_backend.h"
#endif

namespace poolsim::ui {
namespace {

bool Named(const char* variable) {
  const char* value = std::getenv(variable);
  return value != nullptr && value[0] != '\0';
}

#ifdef POOLSIM_HAVE_WINDOW
std::unique_ptr<Backend> OpenWindow(int (*interrupted)(), std::string& error) {
  WindowOpening opening = OpenWindowBackend(interrupted);
  switch (opening.failure) {
    case WindowFailure::none: break;
    case WindowFailure::driver: error = "VGA: the window display cannot be opened: " + opening.reason + "\n"; break;
    case WindowFailure::window:
      error = "Graphics Error: " + opening.reason + "\nYou must have a VGA to run this program\n";
      break;
  }
  return std::move(opening.backend);
}
#endif

std::unique_ptr<Backend> OpenWeb(const WebDisplayOptions& web, std::string& error, std::string& announcement) {
#ifdef POOLSIM_HAVE_WEB
  WebOpening opening = OpenWebBackend(web);
  if (opening.backend == nullptr) {
    error = "VGA: the web display cannot be opened: " + opening.error + "\n";
    return nullptr;
  }
  announcement = "poolsim: the run is shown at " + opening.url + "\n";
  return std::move(opening.backend);
#else
  (void)web;
  (void)announcement;
  error = "VGA: the web display cannot be opened: this build has no web display (Boost.Beast or Chart.js was not found)\n";
  return nullptr;
#endif
}

// Null with the console lines saying why in `error` when the display cannot be had.
std::unique_ptr<Backend> OpenKind(DisplayKind kind, const WebDisplayOptions& web, std::string& error,
                                  std::string& announcement) {
  switch (kind) {
    case DisplayKind::web: return OpenWeb(web, error, announcement);
    case DisplayKind::terminal: {
      std::unique_ptr<Backend> terminal = TerminalBackend::Open(error);
      if (terminal == nullptr) error = "VGA: the terminal display cannot be opened: " + error + "\n";
      return terminal;
    }
    case DisplayKind::window:
#ifdef POOLSIM_HAVE_WINDOW
      return OpenWindow(web.interrupted, error);
#else
      error = "VGA: the window display cannot be opened: this build has no window display (SDL2 was not found)\n";
      return nullptr;
#endif
    case DisplayKind::none: return nullptr;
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
    case DisplayRequest::web: add(DisplayKind::web); break;
    case DisplayRequest::none: add(DisplayKind::none); break;
    case DisplayRequest::automatic:
      if (environment.windowBuilt && environment.displayNamed) add(DisplayKind::window);
      if (environment.inputIsTerminal && environment.outputIsTerminal) add(DisplayKind::terminal);
      add(DisplayKind::none);
      break;
  }
  return candidates;
}

OpenedDisplay OpenDisplay(DisplayRequest request, const WebDisplayOptions& web) {
  const DisplayCandidates candidates = CandidatesFor(request, ReadDisplayEnvironment());
  OpenedDisplay opened;
  for (int i = 0; i < candidates.count; ++i) {
    const DisplayKind kind = candidates.kinds[static_cast<size_t>(i)];
    std::string error;
    opened.backend = OpenKind(kind, web, error, opened.announcement);
    opened.kind = kind;
    if (opened.backend != nullptr || kind == DisplayKind::none) return opened;
    // Asked for by name, its failure ends the run; chosen automatically, the next one is tried.
    if (request != DisplayRequest::automatic) {
      opened.error = error;
      return opened;
    }
  }
  return opened;
}

}  // namespace poolsim::ui
