// The web display: the run shown in web browsers, keys typed there, and the live figures of the
// run beside the screen (ui/backends/web/web_server.h serves them).
//
// The program's thread pays for a copy of the picture and a swap under a lock (Present), as with
// the window; now and then, a census of the live cells for the figures. Encoding, compressing and
// sending happen on the server's thread, which serves every viewer the latest picture and skips
// the frames a slow viewer had no room for. Keys typed into any page that may type reach the
// keyboard queue at a Poll or a wait, as the window's do. The quit button ends the run as the
// window's close button does; closing a page changes nothing.
#pragma once

#include <memory>
#include <string>

#include "engine/world.h"
#include "ui/backend.h"
#include "ui/backends/web/web_figures.h"
#include "ui/backends/web/web_listen.h"

namespace poolsim::ui {

// What a click on a genotype of the page shows, as one JSON object; called on a thread of its own,
// with copies that the run no longer touches.
using GenotypeReport = std::string (*)(const LeadingGenotype& genotype, const LeadingGenotype* host);

struct WebDisplayOptions {
  std::string listen = defaultListenAddress;  // ADDR:PORT, checked by ParseListenAddress
  bool readOnly = false;                      // pages see everything and type nothing
  // The run the figures are taken from; null: a page shows the screen without figures.
  const engine::World* world = nullptr;
  // Null: a click on a genotype gets no report.
  GenotypeReport genotypeReport = nullptr;
  // Non-zero once the run is asked to end by a signal. A run on a server is stopped from its shell
  // while a page has it paused, so a wait for a key ends then instead of holding the run.
  int (*interrupted)() = nullptr;
};

struct WebOpening {
  std::unique_ptr<Backend> backend;  // null on failure
  std::string error;                 // on failure, why
  std::string url;                   // the address a viewer opens, with the token when there is one
};

[[nodiscard]] WebOpening OpenWebBackend(const WebDisplayOptions& options);

}  // namespace poolsim::ui
