// poollab trace: one line per instruction that the tested genome's cell and its descendants
// execute, with the state after it and what came of it.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>

#include "tools/poollab/genome_source.h"

namespace poolsim::poollab {

// Whose code a cell runs when its ip lies outside its own genome and daughter area.
struct ForeignCode {
  bool free = true;       // no live cell's genome or daughter area holds the word
  uint16_t slot = 0;      // the owner, when there is one
  bool daughter = false;  // the word lies in the owner's daughter area, not its genome
  std::string name;       // the owner's genotype name as its record bears it
};

struct TraceStep {
  int32_t cycle = 0;  // the cycle count while it ran: 0 in the first cycle, as the gene bank counts
  uint16_t slot = 0;
  uint16_t ip = 0;     // where the instruction lies
  int32_t offset = 0;  // ip - the cell's start
  uint16_t word = 0;
  std::array<int16_t, 4> registers{};  // AX BX CX DX after it
  int16_t sp = 0;                      // after it
  std::optional<int16_t> top;          // the top stack word after it, when the stack holds one
  int32_t age = 0;                     // after it
  std::string events;                  // what came of it, "; " between two; empty for nothing
  std::optional<ForeignCode> foreign;  // set only when it ran outside the cell's own areas
};

// The lab run of the genome (beside the host, when there is one) until its line has executed
// steps instructions or has died out; each step is handed over as it is made.
void TraceGenome(const Genome& genome, const Genome* host, int64_t steps,
                 const std::function<void(const TraceStep&)>& take);

std::string TraceHeading();
std::string TraceLine(const TraceStep& step);

}  // namespace poolsim::poollab
