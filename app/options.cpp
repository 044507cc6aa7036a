#include "app/options.h"

#include <sstream>

#include <CLI/CLI.hpp>

#include "common/text.h"
#include "engine/setting_names.h"
#include "ui/run_pace.h"

#ifndef POOLSIM_VERSION
// Must be a string literal, since --version joins it to the program name at compile time.
#define POOLSIM_VERSION "0"
#endif

namespace poolsim::app {
namespace {

// A decimal number of any size, taken modulo 2^32 (a leading "-" counts down from 2^32).
std::optional<uint32_t> ParseSeed(const std::string& text) {
  size_t i = 0;
  bool negative = false;
  // The index moves past either sign, but only a minus is remembered. A sign with nothing after it
  // is refused by the next line, as is an empty text.
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  if (i == text.size()) return std::nullopt;
  uint32_t value = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    // Unsigned arithmetic wraps, which gives the modulo without a range check: 4294967297 ends as
    // 1, and -1 becomes 4294967295 on return.
    value = value * 10u + static_cast<uint32_t>(text[i] - '0');
  }
  return negative ? 0u - value : value;
}

}  // namespace

ParsedCommandLine ParseCommandLine(int argc, const char* const* argv) {
  ParsedCommandLine parsed;
  if (argc > 1 && common::UpperText(argv[1]) == "ADDRTEST") {
    parsed.addressTest = true;
    return parsed;
  }

  RunOptions& options = parsed.options;
  CLI::App cli{
      "poolsim: self-replicating machine-code organisms in a pool of 32000 instruction words.\n"
      "Reads Cell.1 and Cell.2 (ancestor genomes) and helix.img from the current directory.\n"
      "The first argument ADDRTEST (any case) runs the template-search self-test instead.",
      "poolsim"};
  cli.set_version_flag("--version", "poolsim " POOLSIM_VERSION);
  bool settingsJson = false;
  cli.add_flag("--settings-json", settingsJson,
               "print every setting (name, kind, width, range, default, save-file line) as one JSON object and exit");
  bool serveRuns = false;
  cli.add_flag("--serve-runs", serveRuns,
               "alone: carry out runs one after another in this one process, each given on standard\n"
               "input as its directory, its log file and its command line (for programs that run many\n"
               "short runs, such as poolsim-islands' epochs; the format is in the README)");
  cli.footer(
      "Every file to be written is checked before the first cycle.\n"
      "Exit codes: 0 the run ended (Q, --cycles, extinction); 1 it could not start (no genomes, a\n"
      "refused --load) or its --save could not be written; 2 a bad command line, an output path\n"
      "refused included; 3 the run ended and any --save was written, but --stats, --abundance,\n"
      "--trace, --snapshot, --summary or --census could not be written. An input/output error the run does not handle itself (the\n"
      "gene bank's files) ends it with the error number as exit code.");

  std::string display = "auto";
  cli.add_option("--display", display,
                 "auto: a window when built and a display is there, else the terminal when standard\n"
                 "input and output are terminals, else none (headless); web: served to web browsers\n"
                 "(see --listen), never chosen by auto")
      ->check(CLI::IsMember({"auto", "window", "terminal", "web", "none"}));
  auto* listenOption = cli.add_option("--listen", options.listen,
                                      "with --display=web: ADDR:PORT to serve on (default 127.0.0.1:8080; port 0: any\n"
                                      "free one). Any address but loopback prints an address with a random token,\n"
                                      "without which the page, its frames and keys are refused");
  cli.add_flag("--web-readonly", options.webReadOnly,
               "with --display=web: pages show the run and its figures, and the keys typed there are ignored");
  int64_t cycles = 0;
  // The cycle count is 32 bits wide and wraps: a larger N would never be reached.
  auto* cyclesOption = cli.add_option("--cycles", cycles, "end the run once cycleCount reaches N (0 to 2147483647)")
                           ->check(CLI::Range(int64_t{0}, int64_t{INT32_MAX}));
  std::string seedText;
  auto* seedOption = cli.add_option("--seed", seedText,
                                    "the random state at start (decimal, taken mod 2^32); a --load replaces it\n"
                                    "with the saved state before the first cycle");
  std::string reseedText;
  auto* reseedOption = cli.add_option("--reseed", reseedText,
                                      "with --load: the random state right after the load, in place of the saved\n"
                                      "one (decimal, taken mod 2^32), so that runs from one save part at once");
  std::vector<std::string> settingTexts;
  cli.add_option("--set", settingTexts,
                 "NAME=VALUE: change a setting after the defaults, and again after a --load, over the\n"
                 "saved settings (repeatable); names: " +
                     engine::SettingNames())
      ->expected(1)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  cli.add_option("--load", options.loadBase,
                 "load the saved system BASE.sv1/.sv2/.sv3 before the first cycle (with BASE.svx, when it\n"
                 "belongs to them, the run goes on exactly as it would have)");
  cli.add_option("--inject", options.injectGenomes,
                 "GENOME: put it into the pool before the first cycle (after any --load), as the genotype\n"
                 "viewer's inject key does; a genome text (Cell.1), a genotype file (BANK/G0023/G0023.AAA)\n"
                 "or a saved cell (BASE@SLOT); repeatable, placed in the order given")
      ->expected(1)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  cli.add_option("--save", options.saveBase, "save the system as BASE.sv1/.sv2/.sv3 and BASE.svx when the run ends");
  cli.add_option("--keys", options.keyScript, "key script for the headless display")->check(CLI::ExistingFile);
  std::string clockText;
  auto* clockOption =
      cli.add_option("--clock", clockText, "\"YYYY-MM-DD HH:MM:SS\": the clock reads that time and stands still");
  cli.add_option("--stats", options.statsFile, "write a CSV time series of the run's counters to FILE");
  cli.add_option("--stats-every", options.statsEvery,
                 "cycles between two rows of --stats and --abundance (default 100)")
      ->check(CLI::PositiveNumber);
  cli.add_option("--abundance", options.abundanceFile,
                 "every --stats-every cycles, a CSV row per live genotype (name, length, count,\n"
                 "parent, mean count over the interval) to FILE");
  cli.add_option("--summary", options.summaryFile, "write the end summary as one JSON object to FILE");
  cli.add_option("--census", options.censusFile,
                 "at the end, the live cells grouped by genotype as poollab census --csv gives them\n"
                 "(count,length,genotype,lowest_slot,key), to FILE");
  cli.add_option("--frozen-after", options.frozenAfter,
                 "cycles without a division, live cells present, after which the pool is\n"
                 "reported frozen (default 20000; 0: never)")
      ->check(CLI::NonNegativeNumber);
  cli.add_flag("--stop-when-frozen", options.stopWhenFrozen,
               "end the run as the Q key does once the pool is found frozen");
  cli.add_flag("--no-sync", options.noSync,
               "write --save, --summary and --census without waiting for each to reach the disk\n"
               "(fsync): faster where many short runs write at once, but a crash of the machine\n"
               "(not of poolsim) may then leave them cut short");
  cli.add_flag("--quiet", options.quiet, "no echo of the ancestor genomes and no progress line (batch use)");
  cli.add_option("--snapshot", options.snapshotFile, "write the graphics screen as PNG when the run ends");
  cli.add_option("--trace", options.traceFile, "write one line of counters, random state and pool CRC per cycle");
  cli.add_option("--max-cps", options.maxCyclesPerSecond,
                 "at most N cycles a second, to watch the run by (it computes the same, only slower);\n"
                 "on the graphics screen + doubles the limit, - halves it, = removes it")
      ->check(CLI::Range(int64_t{1}, ui::largestCycleLimit));

  try {
    cli.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    std::ostringstream out;
    std::ostringstream err;
    // The parser numbers its own kinds of error; to a caller each of them is a bad command line.
    parsed.exitCode = cli.exit(error, out, err) == 0 ? 0 : 2;
    parsed.exitNow = true;
    parsed.outputIsError = parsed.exitCode != 0;
    parsed.output = out.str() + err.str();
    return parsed;
  }

  if (serveRuns) {
    if (argc != 2) {
      parsed.exitNow = true;
      parsed.exitCode = 2;
      parsed.outputIsError = true;
      parsed.output = "poolsim: --serve-runs stands alone: each run's options come with it on standard input\n";
      return parsed;
    }
    parsed.serveRuns = true;
    return parsed;
  }

  if (settingsJson) {
    parsed.exitNow = true;
    parsed.output = engine::SettingTableJson() + "\n";
    return parsed;
  }

  auto refuse = [&parsed](const std::string& message) {
    parsed.exitNow = true;
    parsed.exitCode = 2;
    parsed.outputIsError = true;
    parsed.output = "poolsim: " + message + "\n";
    return parsed;
  };

  if (display == "window") options.display = DisplayChoice::window;
  if (display == "terminal") options.display = DisplayChoice::terminal;
  if (display == "none") options.display = DisplayChoice::none;
  if (display == "web") options.display = DisplayChoice::web;
  if (options.display != DisplayChoice::web && (listenOption->count() > 0 || options.webReadOnly)) {
    return refuse("--listen and --web-readonly are for the web display: give --display=web too");
  }
  if (options.display == DisplayChoice::web) {
    std::string listenError;
    if (!ui::ParseListenAddress(options.listen, listenError)) return refuse(listenError);
  }
  // A key script stands in for the operator at the headless display; a window or terminal would
  // wait for keys the script never sends.
  if (!options.keyScript.empty()) {
    if (options.display == DisplayChoice::window || options.display == DisplayChoice::terminal ||
        options.display == DisplayChoice::web) {
      return refuse("--keys drives the headless display only: use it with --display=none (or no --display)");
    }
    options.display = DisplayChoice::none;
    // A script's keys wait for cycle counts, not for time: such a run always goes at full speed.
    if (options.maxCyclesPerSecond > 0) return refuse("--max-cps cannot slow a key script run (--keys)");
  }
  if (cyclesOption->count() > 0) options.cycles = cycles;
  if (options.stopWhenFrozen && options.frozenAfter == 0) {
    return refuse("--stop-when-frozen needs a pool that can be found frozen: --frozen-after must not be 0");
  }
  if (seedOption->count() > 0) {
    options.seed = ParseSeed(seedText);
    if (!options.seed) return refuse("--seed needs a decimal number, not \"" + seedText + "\"");
  }
  if (reseedOption->count() > 0) {
    // Without a load the seed is the random state the run starts with: a second one would be a
    // mistake in the command line, not a choice.
    if (options.loadBase.empty()) return refuse("--reseed replaces the random state of a --load: give --load=BASE too");
    options.reseed = ParseSeed(reseedText);
    if (!options.reseed) return refuse("--reseed needs a decimal number, not \"" + reseedText + "\"");
  }
  if (clockOption->count() > 0) {
    options.clock = common::ParseClockText(clockText);
    if (!options.clock) return refuse("--clock needs \"YYYY-MM-DD HH:MM:SS\", not \"" + clockText + "\"");
  }
  for (const std::string& text : settingTexts) {
    const size_t equals = text.find('=');
    if (equals == std::string::npos || equals == 0) return refuse("--set needs NAME=VALUE, not \"" + text + "\"");
    engine::Settings probe;
    const std::string name = text.substr(0, equals);
    if (!engine::SetSettingByName(probe, name, text.substr(equals + 1))) {
      return refuse("--set: no setting is called \"" + name + "\"; the names are: " + engine::SettingNames());
    }
    const std::string badValue = engine::SettingValueError(name, text.substr(equals + 1));
    if (!badValue.empty()) return refuse("--set " + text + ": " + badValue);
    options.settings.emplace_back(name, text.substr(equals + 1));
  }
  return parsed;
}

}  // namespace poolsim::app
