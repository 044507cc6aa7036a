// Which display a run gets: a window, the terminal it was started from, web browsers (only when
// asked for), or none (the headless backend with its key script).
#pragma once

#include <array>
#include <memory>
#include <string>

#include "ui/backend.h"
#include "ui/backends/web/web_backend.h"

namespace poolsim::ui {

enum class DisplayKind { window, terminal, web, none };
enum class DisplayRequest { automatic, window, terminal, web, none };

// What the choice depends on, read once from the process and its surroundings.
struct DisplayEnvironment {
  bool windowBuilt = false;       // this build has the window display
  bool displayNamed = false;      // $DISPLAY or $WAYLAND_DISPLAY names a display server
  bool inputIsTerminal = false;   // standard input
  bool outputIsTerminal = false;  // standard output
};

DisplayEnvironment ReadDisplayEnvironment();

// The displays to try, in order, until one opens: automatic takes the window where one can be,
// then the terminal where both standard input and output are one, then none; a display asked for
// by name is the only one tried, so its failure is the run's.
struct DisplayCandidates {
  std::array<DisplayKind, 3> kinds{};
  int count = 0;
};
DisplayCandidates CandidatesFor(DisplayRequest request, const DisplayEnvironment& environment);

struct OpenedDisplay {
  DisplayKind kind = DisplayKind::none;
  std::unique_ptr<Backend> backend;  // null for none: the caller's headless backend serves
  // Not empty: the display asked for cannot be opened. The console lines that say why, each
  // ended by a line end: "VGA: " and the reason; for a window the system refused, "Graphics
  // Error: " and the reason, then "You must have a VGA to run this program".
  std::string error;
  // Console lines for the operator once the display is open, each ended by a line end: where the
  // web display is to be seen.
  std::string announcement;
};

// `web` is what the web display listens on and shows; the other displays ignore it but for its
// `interrupted`, which the window takes too.
OpenedDisplay OpenDisplay(DisplayRequest request, const WebDisplayOptions& web = {});

}  // namespace poolsim::ui
