// What a click on a genotype of the web page's table shows: its listing as `poollab show` prints
// it (the bank's file when the bank holds the genotype, else its words), and the lab's verdict as
// `poollab test` gives it, with the run's most abundant other genotype as the host, so that a
// parasite is told from a sterile genome. It is the lab's own code, which poolsim hands to the web
// display (ui/backends/web/web_backend.h), as the engine is handed its drawing through hooks. The
// lab runs the engine in a pool of its own: the run itself is not touched.
#pragma once

#include <cstdint>
#include <string>

#include "ui/backends/web/web_figures.h"

namespace poolsim::app {

// Cycles of each lab run, as poollab test runs by default.
constexpr int32_t webGenotypeTestCycles = 5000;

// {"name":..,"listing":..,"verdict":"replicator"|"parasite"|"sterile","setup":..,"report":..,"host":..}
// host is the host's name, or null when the genotype was tested alone.
std::string WebGenotypeReport(const ui::LeadingGenotype& genotype, const ui::LeadingGenotype* host);

}  // namespace poolsim::app
