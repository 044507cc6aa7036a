// A competition is a pool of the lab's engine with two lines in it, followed as the lab follows a
// genome and its host: every cell descends from one of the injected copies and belongs to A's or
// B's line whatever its words have become. Once one line has died out nothing brings it back, so
// a replicate ends there.
//
// Replicates differ in their seed only. Without execution errors nothing in a run is left to
// chance but the order the copies are injected in, which decides their slots (the order they
// run in each cycle) and their addresses; that order is drawn from the seed. With errors the seed
// drives the mutations too.
#include "tools/poollab/compete.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>

#include "common/text_formats.h"
#include "engine/injection.h"
#include "engine/startup.h"
#include "tools/poollab/lab_world.h"

namespace poolsim::poollab {
namespace {

// The allocator grants no area larger than this.
constexpr int32_t largestInjection = 4096;

// SplitMix64: one well-mixed number from each seed, so that replicate seeds derived from
// neighbouring user seeds share nothing.
uint64_t SplitMix(uint64_t x) {
  x += 0x9E3779B97F4A7C15ULL;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
  return x ^ (x >> 31);
}

uint32_t ReplicateSeed(uint32_t seed, int32_t replicate) {
  return static_cast<uint32_t>(SplitMix((uint64_t{seed} << 32) | static_cast<uint32_t>(replicate)));
}

// The two-sided 95% point of Student's t for degrees of freedom 1..30, then the normal's.
double StudentT95(int32_t degrees) {
  static constexpr std::array<double, 30> table{12.706, 4.303, 3.182, 2.776, 2.571, 2.447, 2.365, 2.306, 2.262, 2.228,
                                                2.201,  2.179, 2.160, 2.145, 2.131, 2.120, 2.110, 2.101, 2.093, 2.086,
                                                2.080,  2.074, 2.069, 2.064, 2.060, 2.056, 2.052, 2.048, 2.045, 2.042};
  if (degrees >= 1 && degrees <= 30) return table[static_cast<size_t>(degrees - 1)];
  if (degrees <= 60) return 2.000;
  if (degrees <= 120) return 1.980;
  return 1.960;
}

class CompeteWatch : public LabObserver {
 public:
  CompeteWatch(const CompeteOptions& options, CompeteReplicate& replicate) : options_(options), replicate_(replicate) {}

  bool CycleEnded(LabRun& run) override {
    const std::array<int32_t, 2> cells = Count(run);
    const int32_t cycle = run.CyclesRun();
    // Sample k of n falls on cycle k * cycles / n, the last on the end.
    while (next_ <= options_.samples && int64_t{cycle} * options_.samples >= int64_t{next_} * options_.cycles) {
      replicate_.samples.push_back({static_cast<int32_t>(int64_t{next_} * options_.cycles / options_.samples), cells});
      ++next_;
    }
    return cells[0] != 0 && cells[1] != 0;
  }

  static std::array<int32_t, 2> Count(LabRun& run) {
    std::array<int32_t, 2> cells{};
    for (uint16_t slot = 1; slot <= engine::slotCount; ++slot) {
      if (run.TagOf(slot) != 0) ++cells[run.OrganismOf(slot).ofHost ? 1 : 0];
    }
    return cells;
  }

  // A replicate that ended early holds its last counts at the sample points still to come.
  void FillRemaining(const std::array<int32_t, 2>& cells) {
    for (; next_ <= options_.samples; ++next_) {
      replicate_.samples.push_back({static_cast<int32_t>(int64_t{next_} * options_.cycles / options_.samples), cells});
    }
  }

 private:
  const CompeteOptions& options_;
  CompeteReplicate& replicate_;
  int32_t next_ = 1;
};

CompeteReplicate RunReplicate(const Genome& a, const Genome& b, const CompeteOptions& options, uint32_t seed) {
  CompeteReplicate replicate;
  replicate.seed = seed;
  auto world = std::make_unique<engine::World>();
  engine::SetDefaults(*world, 0);
  world->conditions.noExecutionErrors = !options.errors;
  world->conditions.noCosmicRays = true;

  std::vector<int> order(static_cast<size_t>(options.start[0]), 0);
  order.resize(order.size() + static_cast<size_t>(options.start[1]), 1);
  // Fisher-Yates with a generator of our own: the standard library's shuffle differs between
  // implementations, and a replicate must be the same everywhere.
  uint64_t state = seed;
  for (size_t i = order.size(); i > 1; --i) {
    state = SplitMix(state);
    std::swap(order[i - 1], order[state % i]);
  }
  std::array<bool, engine::slotCount + 1> ofB{};
  for (const int side : order) {
    const Genome& genome = side == 0 ? a : b;
    const uint16_t born = engine::InjectGenome(*world, genome.name, genome.words);
    if (born != 0) ofB[born] = side == 1;
  }
  world->randomState = seed;

  LabRun run(a.words, std::move(world), ofB);
  CompeteWatch watch(options, replicate);
  run.Run(options.cycles, watch);
  replicate.finalCells = CompeteWatch::Count(run);
  watch.FillRemaining(replicate.finalCells);
  const int32_t both = replicate.finalCells[0] + replicate.finalCells[1];
  replicate.shareA = both != 0 ? static_cast<double>(replicate.finalCells[0]) / both : 0.5;
  if (replicate.finalCells[0] != replicate.finalCells[1]) {
    replicate.winner = replicate.finalCells[0] > replicate.finalCells[1] ? 0 : 1;
  }
  return replicate;
}

CompeteSummary Summarise(const std::vector<CompeteReplicate>& replicates) {
  CompeteSummary summary;
  double sum = 0;
  for (const CompeteReplicate& r : replicates) {
    if (r.winner < 0) {
      ++summary.neither;
    } else {
      ++summary.wins[static_cast<size_t>(r.winner)];
    }
    sum += r.shareA;
  }
  const auto n = static_cast<int32_t>(replicates.size());
  summary.meanShareA = sum / n;
  double squares = 0;
  for (const CompeteReplicate& r : replicates)
    squares += (r.shareA - summary.meanShareA) * (r.shareA - summary.meanShareA);
  const double halfWidth = n > 1 ? StudentT95(n - 1) * std::sqrt(squares / (n - 1) / n) : 0.0;
  summary.lowShareA = std::max(0.0, summary.meanShareA - halfWidth);
  summary.highShareA = std::min(1.0, summary.meanShareA + halfWidth);
  return summary;
}

std::string Fixed(double value, int digits) {
  char text[32];
  std::snprintf(text, sizeof text, "%.*f", digits, value);
  return text;
}

std::string Right(const std::string& text, size_t width) {
  return text.size() >= width ? text : std::string(width - text.size(), ' ') + text;
}

const char* WinnerName(int winner) { return winner == 0 ? "A" : winner == 1 ? "B" : "neither"; }

}  // namespace

std::optional<LabFailure> CheckStart(const Genome& a, const Genome& b, const CompeteOptions& options) {
  for (const Genome* genome : {&a, &b}) {
    if (genome->words.size() < 3 || genome->words.size() > largestInjection) {
      return LabFailure{genome->argument + ": " + std::to_string(genome->words.size()) +
                            " words; only a genome of 3.." + std::to_string(largestInjection) +
                            " words can be injected",
                        1};
    }
  }
  const int64_t cells = int64_t{options.start[0]} + options.start[1];
  const int64_t words = int64_t{options.start[0]} * static_cast<int64_t>(a.words.size()) +
                        int64_t{options.start[1]} * static_cast<int64_t>(b.words.size());
  // The allocator grants an area only while three times its size is still free.
  const int64_t spare = 3 * static_cast<int64_t>(std::max(a.words.size(), b.words.size()));
  if (cells > engine::slotCount || words + spare > engine::poolSize) {
    return LabFailure{"--start " + std::to_string(options.start[0]) + ":" + std::to_string(options.start[1]) + ": " +
                          std::to_string(cells) + " cells of " + std::to_string(words) +
                          " words do not fit into an empty pool (" + std::to_string(engine::slotCount) + " slots, " +
                          std::to_string(engine::poolSize) + " words)",
                      2};
  }
  return std::nullopt;
}

Competition Compete(const Genome& a, const Genome& b, const CompeteOptions& options,
                    const std::function<void(int32_t done)>& progress) {
  Competition competition;
  for (int32_t i = 0; i < options.replicates; ++i) {
    competition.replicates.push_back(RunReplicate(a, b, options, ReplicateSeed(options.seed, i)));
    if (progress) progress(i + 1);
  }
  competition.summary = Summarise(competition.replicates);
  return competition;
}

void WriteCompetitionText(const Genome& a, const Genome& b, const CompeteOptions& options,
                          const Competition& competition, std::ostream& out) {
  out << "A        " << a.argument << " (" << a.name << ", " << a.words.size() << " words), " << options.start[0]
      << " cells at the start\n";
  out << "B        " << b.argument << " (" << b.name << ", " << b.words.size() << " words), " << options.start[1]
      << " cells at the start\n";
  out << "runs     " << options.replicates << " replicates of " << options.cycles << " cycles, "
      << (options.errors ? "with" : "without") << " execution errors, seed " << options.seed << "\n";
  out << "replicate       seed";
  for (const CompeteSample& s : competition.replicates.front().samples) {
    out << Right("A:B@" + std::to_string(s.cycle), 14);
  }
  out << " share-A holds\n";
  for (size_t i = 0; i < competition.replicates.size(); ++i) {
    const CompeteReplicate& r = competition.replicates[i];
    out << Right(std::to_string(i + 1), 9) << " " << Right(std::to_string(r.seed), 10);
    for (const CompeteSample& s : r.samples) {
      out << Right(std::to_string(s.cells[0]) + ":" + std::to_string(s.cells[1]), 14);
    }
    out << " " << Right(Fixed(r.shareA, 3), 7) << " " << WinnerName(r.winner) << "\n";
  }
  const CompeteSummary& s = competition.summary;
  out << "wins     A " << s.wins[0] << ", B " << s.wins[1] << ", neither " << s.neither << "\n";
  out << "share    of A at the end: mean " << Fixed(s.meanShareA, 3) << ", 95% confidence interval "
      << Fixed(s.lowShareA, 3) << ".." << Fixed(s.highShareA, 3) << "\n";
}

void WriteCompetitionJson(const Genome& a, const Genome& b, const CompeteOptions& options,
                          const Competition& competition, std::ostream& out) {
  const auto side = [&out](const Genome& g, int32_t start) {
    out << "{\"genome\":" << common::JsonString(g.argument) << ",\"name\":" << common::JsonString(g.name)
        << ",\"length\":" << g.words.size() << ",\"start\":" << start << "}";
  };
  out << "{\"a\":";
  side(a, options.start[0]);
  out << ",\"b\":";
  side(b, options.start[1]);
  out << ",\"cycles\":" << options.cycles << ",\"errors\":" << (options.errors ? "true" : "false")
      << ",\"seed\":" << options.seed << ",\"replicates\":[";
  for (size_t i = 0; i < competition.replicates.size(); ++i) {
    const CompeteReplicate& r = competition.replicates[i];
    out << (i == 0 ? "" : ",") << "{\"seed\":" << r.seed << ",\"samples\":[";
    for (size_t k = 0; k < r.samples.size(); ++k) {
      out << (k == 0 ? "" : ",") << "{\"cycle\":" << r.samples[k].cycle << ",\"a\":" << r.samples[k].cells[0]
          << ",\"b\":" << r.samples[k].cells[1] << "}";
    }
    out << "],\"finalA\":" << r.finalCells[0] << ",\"finalB\":" << r.finalCells[1]
        << ",\"shareA\":" << Fixed(r.shareA, 6) << ",\"winner\":\"" << WinnerName(r.winner) << "\"}";
  }
  const CompeteSummary& s = competition.summary;
  out << "],\"summary\":{\"winsA\":" << s.wins[0] << ",\"winsB\":" << s.wins[1] << ",\"neither\":" << s.neither
      << ",\"meanShareA\":" << Fixed(s.meanShareA, 6) << ",\"shareA95\":[" << Fixed(s.lowShareA, 6) << ","
      << Fixed(s.highShareA, 6) << "]}}\n";
}

}  // namespace poolsim::poollab
