// Throughput of the simulation in named scenarios, in one process:
//   default  the one-ended pair, default settings, a fixed seed, measured once the pool is full
//   crowded  its Cell.1 alone with reaperThreshold 31000, so that the pool is packed
//   banker   default with the gene bank on (in a scratch directory)
//   banked   seed 33 with the gene bank on, late in the run, where a genotype the bank already
//            holds dominates and nearly every birth asks the bank for it again
//   empty    one idle cell: the fixed cost of a cycle over the 2048 slots
// The whole program runs on the core it started on, timed in processor time (see Clock), and
// times a reference loop of its own there before and after the scenarios; each scenario's rate is
// also given in multiples of the reference, which compares runs on other machines and shows how
// much the machine was disturbed. The ancestors are the one-ended pair (data/ancestors/one-ended-pair),
// which data/ shipped before the two-ended host and its parasite, so that every round of the
// benchmark runs the same scenarios and its figures compare across rounds.
// For each scenario it prints instructions and cycles per second, and then, on the cells and the
// pool the scenario ended with, the time of the age sort and of the template searches of every
// live cell, the engine's methods next to the literal procedures. Two tables more time both sorts
// on 2048 cells and both searches where nothing is found within the default range of 2500.
//
//   poolsim_bench [--cycles=N] [DATA_DIR [SCENARIO...]]
//       ancestors from DATA_DIR (default: the source tree's one-ended pair); only the scenarios
//       named, if any; --cycles counts instead of timing (see Count)
#include <sched.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "app/run_records.h"
#include "bench/run_until.h"
#include "common/fatal_error.h"
#include "engine/reaper.h"
#include "engine/indexes.h"
#include "engine/instruction_word.h"
#include "engine/pool.h"
#include "engine/startup.h"
#include "engine/template_search.h"
#include "engine/world.h"
#include "genomes/gene_bank.h"
#include "genomes/genome_file.h"
#include "reference/literal_versions.h"

namespace {

using namespace poolsim;
// Every time is the thread's own processor time, not the wall clock's: on a machine shared with
// other work it leaves out the time the thread waits for a core (caches and branch predictors
// disturbed by the others still show).
struct Clock {
  using duration = std::chrono::nanoseconds;
  using time_point = std::chrono::time_point<Clock, duration>;
  static time_point now() {
    timespec reading{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &reading);
    return time_point(duration(static_cast<int64_t>(reading.tv_sec) * 1000000000 + reading.tv_nsec));
  }
};

std::filesystem::path dataDir = POOLSIM_DATA_DIR;

double SecondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

struct Scenario {
  const char* name;
  const char* description;
  bool cell1;
  bool cell2;
  std::function<void(engine::World&)> adjust;
  int32_t warmupCycles;
  int32_t measuredCycles;
  uint32_t seed = 12345;
};

// Millions of steps per second of a small interpreter of its own, as branchy and as bound by
// mispredicted dispatch as the simulation: a fixed pseudo-random program of one-byte instructions
// over four registers and a 4096-word memory.
double ReferenceRate() {
  std::vector<uint8_t> program(4096);
  std::vector<uint32_t> memory(4096);
  uint32_t state = 2463534242u;
  const auto next = [&state] {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
  };
  for (uint8_t& op : program) op = static_cast<uint8_t>(next());
  for (uint32_t& word : memory) word = next();
  std::array<uint32_t, 4> r{1, 2, 3, 4};
  constexpr int64_t steps = 100000000;
  const Clock::time_point start = Clock::now();
  uint32_t ip = 0;
  for (int64_t step = 0; step < steps; ++step) {
    const uint8_t op = program[ip];
    uint32_t& a = r[op >> 6];
    const uint32_t b = r[(op >> 4) & 3];
    ip = (ip + 1) & 4095;
    switch (op & 15) {
      case 0: a += b; break;
      case 1: a -= b; break;
      case 2: a ^= b << 1; break;
      case 3: a = memory[b & 4095]; break;
      case 4: memory[a & 4095] = b; break;
      case 5:
        if ((a & 1) != 0) ip = (ip + 1) & 4095;
        break;
      case 6:
        if (a > b) ip = (ip + 2) & 4095;
        break;
      case 7: ip = (ip + (b & 15)) & 4095; break;
      case 8: a = static_cast<uint32_t>(std::popcount(b)); break;
      case 9: a = a * 2654435761u; break;
      case 10: a >>= 3; break;
      case 11:
        if (a == 0) a = b | 1;
        break;
      case 12: ++a; break;
      case 13: --a; break;
      case 14: a = b; break;
      default: a = ~a; break;
    }
  }
  const double seconds = SecondsSince(start);
  // The registers' sum is printed nowhere but keeps the loop from being thrown away.
  volatile uint32_t sink = r[0] + r[1] + r[2] + r[3];
  (void)sink;
  return static_cast<double>(steps) / seconds / 1e6;
}

using bench::RunUntil;

std::unique_ptr<engine::World> MakeWorld(const Scenario& scenario) {
  auto world = std::make_unique<engine::World>();
  world->randomState = scenario.seed;
  std::ostringstream quiet;
  world->counters.highestSlot = 0;
  if (scenario.cell1) {
    genomes::LoadGenome(*world, 1, 0, (dataDir / "Cell.1").string(), 1, quiet);
    world->counters.highestSlot += 1;
  }
  if (scenario.cell2) {
    genomes::LoadGenome(*world, 2, static_cast<int16_t>(world->cells[1].length + 1), (dataDir / "Cell.2").string(), 4,
                        quiet);
    world->counters.highestSlot += 1;
  }
  engine::SetDefaults(*world, 0);
  if (scenario.adjust) scenario.adjust(*world);
  return world;
}

int LiveCells(const engine::World& world) {
  int live = 0;
  for (int slot = 1; slot <= engine::slotCount; ++slot) live += world.cells[slot].alive != 0 ? 1 : 0;
  return live;
}

// Microseconds per sort of the snapshot's cells, the engine's sort (on a world with its indexes,
// kept by the sort) and the literal one, each from the same unsorted table every time.
struct SortTimes {
  double fast;
  double literal;
};

SortTimes TimeSorts(const engine::World& snapshot, int rounds) {
  auto fast = std::make_unique<engine::World>(snapshot);
  engine::RebuildIndexes(*fast);
  auto literal = std::make_unique<engine::World>(snapshot);
  const auto cellsBefore = snapshot.cells;
  const auto indexesBefore = fast->indexes;
  double fastSeconds = 0, literalSeconds = 0;
  for (int round = 0; round < rounds; ++round) {
    fast->cells = cellsBefore;
    fast->indexes = indexesBefore;
    Clock::time_point start = Clock::now();
    engine::BuildReaperQueue(*fast);
    fastSeconds += SecondsSince(start);
    literal->cells = cellsBefore;
    start = Clock::now();
    literal::BuildReaperQueue(*literal);
    literalSeconds += SecondsSince(start);
  }
  return {fastSeconds / rounds * 1e6, literalSeconds / rounds * 1e6};
}

// Nanoseconds per search, both ways from every live cell's ip, with the settings of the snapshot.
struct SearchTimes {
  int searches;
  double fast;
  double literal;
};

SearchTimes TimeSearches(const engine::World& snapshot, int rounds) {
  auto fast = std::make_unique<engine::World>(snapshot);
  engine::RebuildIndexes(*fast);
  auto literal = std::make_unique<engine::World>(snapshot);
  std::vector<uint16_t> slots;
  for (int slot = 1; slot <= engine::slotCount; ++slot) {
    if (snapshot.cells[slot].alive != 0) slots.push_back(static_cast<uint16_t>(slot));
  }
  if (slots.empty()) return {0, 0, 0};
  int64_t checksum = 0;
  Clock::time_point start = Clock::now();
  for (int round = 0; round < rounds; ++round) {
    for (uint16_t slot : slots) checksum += engine::FindTemplate(*fast, slot, engine::searchBoth);
  }
  const double fastSeconds = SecondsSince(start);
  start = Clock::now();
  for (int round = 0; round < rounds; ++round) {
    for (uint16_t slot : slots) checksum -= literal::FindTemplate(*literal, slot, engine::searchBoth);
  }
  const double literalSeconds = SecondsSince(start);
  if (checksum != 0) std::printf("  (the two searches disagree!)\n");
  const double count = static_cast<double>(slots.size()) * rounds;
  return {static_cast<int>(slots.size()), fastSeconds / count * 1e9, literalSeconds / count * 1e9};
}

void Measure(const Scenario& scenario, double reference) {
  auto world = MakeWorld(scenario);
  RunUntil(*world, scenario.warmupCycles);
  const int64_t instructionsBefore = app::FullInstructionCount(*world);
  const Clock::time_point started = Clock::now();
  RunUntil(*world, scenario.warmupCycles + scenario.measuredCycles);
  const double seconds = SecondsSince(started);
  const double instructions = static_cast<double>(app::FullInstructionCount(*world) - instructionsBefore);
  const SortTimes sort = TimeSorts(*world, 20);
  const SearchTimes search = TimeSearches(*world, 20);
  const double rate = instructions / seconds / 1e6;
  std::printf("%-8s %7.1f M %5.2f %9.0f %6d | %8.1f %9.1f %6.0fx | %5d %7.1f %8.1f %6.1fx   %s\n", scenario.name, rate,
              rate / reference, scenario.measuredCycles / seconds, LiveCells(*world), sort.fast, sort.literal,
              sort.literal / sort.fast, search.searches, search.fast, search.literal,
              search.fast > 0 ? search.literal / search.fast : 0.0, scenario.description);
  std::fflush(stdout);
}

// 2048 live cells: ages spread with ties, all of a handful of values, and the shape the cycle
// leaves between two sorts (ascending, plus newborns with small ages in the slots of the reaped).
void MeasureFullTables() {
  std::printf("\nage sort of 2048 cells           fast us   literal us   ratio\n");
  std::mt19937 generator(7);
  struct Table {
    const char* name;
    std::function<int32_t(int)> age;
  };
  const Table tables[] = {
      {"random ages 0..4999", [&](int) { return std::uniform_int_distribution<int32_t>(0, 4999)(generator); }},
      {"four distinct ages", [&](int) { return std::uniform_int_distribution<int32_t>(0, 3)(generator); }},
      {"sorted, 5% newborns",
       [&](int slot) {
         return std::bernoulli_distribution(0.05)(generator) ? std::uniform_int_distribution<int32_t>(0, 20)(generator)
                                                             : 100 + slot;
       }},
  };
  for (const Table& table : tables) {
    auto world = std::make_unique<engine::World>();
    for (int slot = 1; slot <= engine::slotCount; ++slot) {
      engine::Cell& cell = world->cells[slot];
      cell.alive = 1;
      cell.start = static_cast<uint16_t>(slot * 15);
      cell.length = 10;
      cell.age = table.age(slot);
    }
    const SortTimes times = TimeSorts(*world, 10);
    std::printf("%-30s %9.1f %12.1f %7.0fx\n", table.name, times.fast, times.literal, times.literal / times.fast);
  }
}

void MeasureFailedSearch() {
  std::printf("\nfailed template search, range 2500      fast ns   literal ns   ratio\n");
  auto world = std::make_unique<engine::World>();
  engine::Cell& cell = world->cells[1];
  cell.alive = 1;
  cell.length = 20;
  cell.start = cell.ip = 16000;
  engine::PoolWrite(*world, 16000, engine::MakeWord(engine::ADDR, 1, 1), 0);  // ADDR_AX_AX
  auto literalWorld = std::make_unique<engine::World>(*world);
  engine::RebuildIndexes(*world);
  constexpr int fastSearches = 2000000;
  constexpr int literalSearches = 20000;
  Clock::time_point start = Clock::now();
  for (int i = 0; i < fastSearches; ++i) engine::FindTemplate(*world, 1, engine::searchBoth);
  const double fast = SecondsSince(start) / fastSearches * 1e9;
  start = Clock::now();
  for (int i = 0; i < literalSearches; ++i) literal::FindTemplate(*literalWorld, 1, engine::searchBoth);
  const double literal = SecondsSince(start) / literalSearches * 1e9;
  std::printf("no template of the key's pair in the pool %7.1f %12.1f %7.0fx\n", fast, literal, literal / fast);
}

// The instructions of a scenario's run up to its warm-up and then `cycles` cycles more, untimed:
// for counting machine instructions under a simulator (scripts/bench-count), which runs this for
// two lengths and takes the difference, so that the start-up and the warm-up cancel out.
void Count(const Scenario& scenario, int32_t cycles) {
  auto world = MakeWorld(scenario);
  RunUntil(*world, scenario.warmupCycles);
  const int64_t instructionsBefore = app::FullInstructionCount(*world);
  RunUntil(*world, scenario.warmupCycles + cycles);
  std::printf("%s %d %lld\n", scenario.name, cycles,
              static_cast<long long>(app::FullInstructionCount(*world) - instructionsBefore));
  std::fflush(stdout);
}

constexpr const char* usage =
    "usage: poolsim_bench [--cycles=N] [DATA_DIR [SCENARIO...]]\n"
    "Throughput of the simulation, in millions of organism instructions per second of processor time\n"
    "on one core, beside a reference loop timed on the same core.\n"
    "  DATA_DIR   where Cell.1 and Cell.2 are (default: the source tree's data/ancestors/one-ended-pair)\n"
    "  SCENARIO   default, crowded, banker, banked or empty: only these, and no tables of the sorts and\n"
    "             searches (default: every scenario and both tables)\n"
    "  --cycles=N run each scenario's warm-up and then N cycles, untimed, and print for each\n"
    "             \"SCENARIO N INSTRUCTIONS\", the organism instructions of those N cycles (no reference\n"
    "             loop, no tables): for counting machine instructions, as scripts/bench-count does\n";

int Run(int argc, char** argv) {
  std::vector<std::string> arguments(argv + 1, argv + argc);
  if (!arguments.empty() && (arguments[0] == "--help" || arguments[0] == "-h")) {
    std::fputs(usage, stdout);
    return 0;
  }
  int32_t countCycles = -1;
  if (!arguments.empty() && arguments[0].starts_with("--cycles=")) {
    const std::string text = arguments[0].substr(9);
    char* end = nullptr;
    const long value = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || value < 0 || value > 100000000) {
      std::fprintf(stderr, "poolsim_bench: --cycles needs a number of cycles 0..100000000, not \"%s\"\n%s",
                   text.c_str(), usage);
      return 2;
    }
    countCycles = static_cast<int32_t>(value);
    arguments.erase(arguments.begin());
  } else if (!arguments.empty() && arguments[0].starts_with("-")) {
    std::fprintf(stderr, "poolsim_bench: unknown option %s\n%s", arguments[0].c_str(), usage);
    return 2;
  }
  if (!arguments.empty()) dataDir = arguments[0];
  if (!std::filesystem::is_regular_file(dataDir / "Cell.1") || !std::filesystem::is_regular_file(dataDir / "Cell.2")) {
    std::fprintf(stderr, "poolsim_bench: %s holds no Cell.1 and Cell.2\n%s", dataDir.c_str(), usage);
    return 2;
  }
  // One core for everything, so that the reference and the scenarios are timed on the same one.
  if (const int core = sched_getcpu(); core >= 0) {
    cpu_set_t cores;
    CPU_ZERO(&cores);
    CPU_SET(core, &cores);
    sched_setaffinity(0, sizeof cores, &cores);
  }
  const std::filesystem::path bankDir =
      std::filesystem::temp_directory_path() / ("poolsim-bench-" + std::to_string(getpid()));
  std::filesystem::create_directories(bankDir);
  // Removed however Run ends, a fatal error's unwinding included, so that no run leaves a bank in /tmp.
  struct RemovedAtExit {
    const std::filesystem::path& dir;
    ~RemovedAtExit() {
      std::error_code ignored;
      std::filesystem::remove_all(dir, ignored);
    }
  } bankDirRemoved{bankDir};
  const Scenario scenarios[] = {
      {"default", "one-ended pair, default settings", true, true, nullptr, 20000, 20000},
      {"crowded", "Cell.1 alone, reaperThreshold 31000", true, false,
       [](engine::World& world) { world.settings.reaperThreshold = 31000; }, 20000, 20000},
      {"banker", "default with the gene bank on", true, true,
       [&bankDir](engine::World& world) {
         world.settings.banker = true;
         world.settings.geneBankName = (bankDir / "BANK").string();
         static genomes::BankMemory memory;  // for the whole program, as poolsim keeps one per run
         genomes::InstallBankHook(world, memory);
       },
       20000, 20000},
      {"banked", "seed 33, gene bank on, a banked genotype dominating", true, true,
       [&bankDir](engine::World& world) {
         world.settings.banker = true;
         world.settings.geneBankName = (bankDir / "BANK33").string();
         static genomes::BankMemory memory;
         genomes::InstallBankHook(world, memory);
       },
       150000, 50000, 33},
      {"empty", "one idle cell (JMP to itself): the fixed cost of a cycle", false, false,
       [](engine::World& world) {
         engine::Cell& idle = world.cells[1];
         idle.alive = 1;
         idle.length = 1;
         idle.color = 1;
         world.pool[0] = static_cast<int16_t>(engine::MakeWord(engine::JMP, 0, 0));  // JMP_DX, DX = 0
         world.counters.memSpace = 1;
       },
       0, 200000},
  };
  const std::vector<std::string> only(arguments.begin() + std::min<size_t>(arguments.size(), 1), arguments.end());
  for (const std::string& name : only) {
    if (std::none_of(std::begin(scenarios), std::end(scenarios), [&](const Scenario& s) { return name == s.name; })) {
      std::fprintf(stderr, "poolsim_bench: no scenario %s\n%s", name.c_str(), usage);
      return 2;
    }
  }
  if (countCycles >= 0) {
    for (const Scenario& scenario : scenarios) {
      if (only.empty() || std::find(only.begin(), only.end(), scenario.name) != only.end()) {
        Count(scenario, countCycles);
      }
    }
    return 0;
  }
  const double referenceBefore = ReferenceRate();
  std::printf("reference loop %.1f M steps/s on core %d\n\n", referenceBefore, sched_getcpu());
  std::printf("                                                | age sort of the cells, us | template searches, ns\n");
  std::printf(
      "scenario  instr/s    x ref  cycles/s  cells |     fast   literal  ratio | count    fast  literal  ratio\n");
  for (const Scenario& scenario : scenarios) {
    if (only.empty() || std::find(only.begin(), only.end(), scenario.name) != only.end()) {
      Measure(scenario, referenceBefore);
    }
  }
  const double referenceAfter = ReferenceRate();
  std::printf("\nreference loop %.1f M steps/s after the scenarios (%+.1f%%, the machine's drift meanwhile)\n",
              referenceAfter, (referenceAfter / referenceBefore - 1) * 100);
  if (!only.empty()) return 0;
  MeasureFullTables();
  MeasureFailedSearch();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return Run(argc, argv);
  } catch (const common::FatalError& error) {
    return common::ReportFatalError(error);
  }
}
