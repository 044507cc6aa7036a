// --inject: genomes put into the pool before the first cycle, one after the other in the order
// given, each the way the genotype viewer's inject key puts a banked genotype there. A migrant
// between islands arrives this way, so the lab's readers take every genome form the lab takes.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "engine/world.h"

namespace poolsim::app {

struct InjectionGenome {
  std::string argument;          // as given on the command line
  std::string name;              // the name the new cell carries
  std::vector<uint16_t> words;
};

struct InjectionOutcome {
  std::string argument;
  std::string name;
  int32_t length = 0;
  uint16_t slot = 0;       // the new cell's slot; 0 when none was made
  int32_t address = -1;    // where its words went; -1 when no area was found
};

struct InjectionRead {
  std::vector<InjectionGenome> genomes;
  std::string error;  // one line naming the argument and the fault; empty when every one was read
};

// Every argument read and checked before anything is placed, so that a bad one costs no run.
// warnings: lines of a genome text that are no mnemonic, as the loader reports them.
InjectionRead ReadInjections(const std::vector<std::string>& arguments, std::ostream& warnings);

// Places them in order. What could not be placed is said on refusals and the run goes on.
std::vector<InjectionOutcome> InjectGenomes(engine::World& world, const std::vector<InjectionGenome>& genomes,
                                            std::ostream& placed, std::ostream& refusals);

}  // namespace poolsim::app
