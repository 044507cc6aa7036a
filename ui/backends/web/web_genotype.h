// What a click on a genotype of the page's table shows: its listing as `poollab show` prints it
// (the bank's file when the bank holds the genotype, else its words), and the lab's verdict as
// `poollab test` gives it, with the run's most abundant other genotype as the host, so that a
// parasite is told from a sterile genome. The lab runs the engine in a pool of its own: the run
// itself is not touched.
#pragma once

#include <cstdint>
#include <string>

#include "ui/backends/web/web_figures.h"

namespace poolsim::ui {

// Cycles of each lab run, as poollab test runs by default.
constexpr int32_t genotypeTestCycles = 5000;

// {"name":..,"listing":..,"verdict":"replicator"|"parasite"|"sterile","setup":..,"report":..,"host":..}
// host is the host's name, or null when the genotype was tested alone.
std::string GenotypeReportJson(const LeadingGenotype& genotype, const LeadingGenotype* host, int32_t cycles);

}  // namespace poolsim::ui
