// poolsim's command line.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/clock.h"
#include "ui/display_choice.h"

namespace poolsim::app {

using DisplayChoice = ui::DisplayRequest;

struct RunOptions {
  DisplayChoice display = DisplayChoice::automatic;
  std::optional<int64_t> cycles;                              // end once cycleCount >= this
  std::optional<uint32_t> seed;                               // the random state at start
  std::optional<uint32_t> reseed;                             // the random state right after --load
  std::vector<std::pair<std::string, std::string>> settings;  // --set NAME=VALUE, in order
  std::string loadBase;                                       // --load
  std::vector<std::string> injectGenomes;                     // --inject, in the order given
  std::string saveBase;                                       // --save
  std::string keyScript;                                      // --keys
  std::optional<common::ClockReading> clock;                  // --clock: a clock that stands still
  std::string statsFile;                                      // --stats
  int64_t statsEvery = 100;                                   // --stats-every
  std::string abundanceFile;                                  // --abundance
  std::string summaryFile;                                    // --summary
  std::string censusFile;                                     // --census
  int64_t frozenAfter = 20000;                                // --frozen-after; 0: never
  bool stopWhenFrozen = false;                                // --stop-when-frozen
  bool quiet = false;                                         // --quiet
  bool noSync = false;                                        // --no-sync
  std::string snapshotFile;                                   // --snapshot
  std::string traceFile;                                      // --trace
  int64_t maxCyclesPerSecond = 0;                             // --max-cps; 0: no limit
  std::string listen = ui::defaultListenAddress;              // --listen, for --display=web
  bool webReadOnly = false;                                   // --web-readonly
};

struct ParsedCommandLine {
  bool addressTest = false;  // the first argument is ADDRTEST, in any case
  bool serveRuns = false;    // --serve-runs, alone: runs read from standard input (app/run_server.h)
  bool exitNow = false;      // --help, --version or an error: print output, exit with exitCode
  int exitCode = 0;
  std::string output;          // for exitNow: what to print
  bool outputIsError = false;  // print to standard error
  RunOptions options;
};

ParsedCommandLine ParseCommandLine(int argc, const char* const* argv);

}  // namespace poolsim::app
