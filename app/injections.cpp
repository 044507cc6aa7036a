// The genomes are read by the lab's readers, which check a whole input before they answer, and
// placed by the engine's injection, which the genotype viewer's inject key also calls: a genome
// given here lands where the operator's key would have put it, in the same slot, with the same
// registers, the same refusal when the pool has no room.
#include "app/injections.h"

#include <algorithm>

#include "engine/injection.h"
#include "tools/poollab/genome_source.h"

namespace poolsim::app {
namespace {

// The daughter allocator grants no area of two words or fewer; the inject key refuses them too.
constexpr size_t smallestInjection = 3;

}  // namespace

InjectionRead ReadInjections(const std::vector<std::string>& arguments, std::ostream& warnings) {
  InjectionRead read;
  for (const std::string& argument : arguments) {
    const poollab::GenomeRead genome = poollab::ReadGenome(argument);
    for (const std::string& warning : genome.warnings) warnings << "poolsim: --inject=" << argument << ": " << warning << "\n";
    if (!genome.genome) {
      read.error = "--inject: " + genome.failure.message;
      return read;
    }
    const size_t length = genome.genome->words.size();
    if (length < smallestInjection || length > static_cast<size_t>(engine::genomeBufferWords)) {
      read.error = "--inject=" + argument + ": a genome of " + std::to_string(length) +
                   " words; only one of 3.." + std::to_string(engine::genomeBufferWords) + " words can be injected";
      return read;
    }
    read.genomes.push_back({argument, genome.genome->name, genome.genome->words});
  }
  return read;
}

std::vector<InjectionOutcome> InjectGenomes(engine::World& world, const std::vector<InjectionGenome>& genomes,
                                            std::ostream& placed, std::ostream& refusals) {
  std::vector<InjectionOutcome> outcomes;
  for (const InjectionGenome& genome : genomes) {
    InjectionOutcome outcome{genome.argument, genome.name, static_cast<int32_t>(genome.words.size())};
    // A division that finds no free slot counts as a failed spawn; a refused area does not.
    const auto failedSpawnsBefore = world.events.failedSpawns;
    outcome.slot = engine::InjectGenome(world, genome.name, genome.words);
    const std::string what = "--inject=" + genome.argument + " (" + genome.name + ", " +
                             std::to_string(outcome.length) + " words)";
    if (outcome.slot != 0) {
      outcome.address = world.cells[outcome.slot].start;
      placed << "Injected " << genome.name << " (" << outcome.length << " words) from " << genome.argument << " at "
             << outcome.address << ", slot " << outcome.slot << "\n";
    } else if (world.events.failedSpawns == failedSpawnsBefore) {
      refusals << "poolsim: " << what << ": no room in the pool; not injected\n";
    } else {
      refusals << "poolsim: " << what << ": every cell slot is in use; its words stay in the pool without a cell\n";
    }
    outcomes.push_back(std::move(outcome));
  }
  return outcomes;
}

}  // namespace poolsim::app
