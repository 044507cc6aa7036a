// poollab compete: two genomes in one pool, started in given numbers, and which of the two lines
// holds the pool after so many cycles, over replicates that differ in their random state.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <vector>

#include "tools/poollab/genome_source.h"

namespace poolsim::poollab {

struct CompeteOptions {
  std::array<int32_t, 2> start{10, 10};  // cells of A and of B injected at the start
  int32_t replicates = 20;
  int32_t cycles = 5000;  // of each replicate
  bool errors = false;    // execution errors on (the copy errors of mutation), as in a poolsim run
  uint32_t seed = 1;      // every replicate's seed is derived from it
  int32_t samples = 5;    // points in time at which the shares are taken, the last at the end
};

struct CompeteSample {
  int32_t cycle = 0;               // cycles run
  std::array<int32_t, 2> cells{};  // live cells of A's line and of B's line
};

struct CompeteReplicate {
  uint32_t seed = 0;
  std::vector<CompeteSample> samples;  // the last one is the end of the run
  std::array<int32_t, 2> finalCells{};
  double shareA = 0;  // A's part of the two lines' live cells at the end; 0.5 when neither lives
  int winner = -1;    // 0 for A, 1 for B: the line with more live cells at the end; -1 for neither
};

struct CompeteSummary {
  std::array<int32_t, 2> wins{};
  int32_t neither = 0;
  double meanShareA = 0;
  // The 95% confidence interval of the mean share of A (Student's t over the replicates); the
  // mean itself at both ends for a single replicate.
  double lowShareA = 0;
  double highShareA = 0;
};

struct Competition {
  std::vector<CompeteReplicate> replicates;
  CompeteSummary summary;
};

// The pool of each replicate starts empty, with every setting at its default; the copies are
// injected as the inject key does it, in an order drawn from the replicate's seed, so that neither
// genome always gets the first slots. The genomes and starts must fit into the pool (CheckStart).
Competition Compete(const Genome& a, const Genome& b, const CompeteOptions& options,
                    const std::function<void(int32_t done)>& progress = {});
std::optional<LabFailure> CheckStart(const Genome& a, const Genome& b, const CompeteOptions& options);

void WriteCompetitionText(const Genome& a, const Genome& b, const CompeteOptions& options,
                          const Competition& competition, std::ostream& out);
void WriteCompetitionJson(const Genome& a, const Genome& b, const CompeteOptions& options,
                          const Competition& competition, std::ostream& out);

}  // namespace poolsim::poollab
