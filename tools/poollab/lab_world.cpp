#include "tools/poollab/lab_world.h"

#include <algorithm>
#include <cassert>

#include "engine/cycle.h"
#include "engine/indexes.h"
#include "engine/injection.h"
#include "engine/pool.h"
#include "engine/startup.h"
#include "genomes/genome_file.h"

namespace poolsim::poollab {
namespace {

constexpr uint8_t genomeColour = 1;  // Blue, as Cell.1
constexpr uint8_t hostColour = 4;    // Red, as Cell.2
// Nothing is left to chance in a lab run, so any seed gives the same run.
constexpr uint32_t labSeed = 1;

}  // namespace

std::optional<LabFailure> CheckFitsPool(const Genome& genome, const Genome* host) {
  const size_t words = genome.words.size() + (host != nullptr ? 1 + host->words.size() : 0);
  if (words <= static_cast<size_t>(engine::poolSize)) return std::nullopt;
  return LabFailure{genome.argument + ": " + std::to_string(genome.words.size()) + " words" +
                        (host != nullptr ? " and the host's " + std::to_string(host->words.size()) : "") +
                        " do not fit into the pool of " + std::to_string(engine::poolSize),
                    1};
}

LabRun::LabRun(const std::vector<uint16_t>& genome, const std::vector<uint16_t>* host)
    : world_(std::make_unique<engine::World>()), genome_(genome), organisms_(2) {
  engine::World& world = *world_;
  world.randomState = labSeed;
  genomes::PlaceGenome(world, genomeSlot, 0, genome, genomeColour);
  tags_[genomeSlot] = 1;
  organisms_[1].identical = true;
  if (host != nullptr) {
    genomes::PlaceGenome(world, hostSlot, static_cast<int16_t>(genome.size() + 1), *host, hostColour);
    organisms_.push_back(Organism{true, SameGenome(*host, genome), 0});
    tags_[hostSlot] = 2;
  }
  engine::SetDefaults(world, 0);
  SetLabConditions();
}

LabRun::LabRun(const Genome& savedCell, const std::vector<uint16_t>* host)
    : world_(std::make_unique<engine::World>()), genome_(savedCell.words), organisms_(2) {
  engine::World& world = *world_;
  world.randomState = labSeed;
  const engine::Cell& saved = savedCell.cell;
  genomes::PlaceGenome(world, genomeSlot, static_cast<int16_t>(saved.start), genome_, genomeColour);
  engine::Cell& cell = world.cells[genomeSlot];
  const engine::AreaFields before = engine::AreaFieldsOf(cell);
  for (size_t i = 0; i < savedCell.daughterWords.size(); ++i) {
    engine::PoolWrite(world, saved.daughterStart + static_cast<int32_t>(i), savedCell.daughterWords[i], 0);
  }
  cell.daughterStart = saved.daughterStart;
  cell.daughterLength = static_cast<uint16_t>(savedCell.daughterWords.size());
  cell.ip = saved.ip;
  cell.sp = saved.sp;
  cell.registers = saved.registers;
  cell.stack = saved.stack;
  cell.age = saved.age;
  cell.ipMark = saved.ipMark;
  engine::SlotChanged(world, genomeSlot, before);
  tags_[genomeSlot] = 1;
  organisms_[1].identical = true;
  organisms_[1].fromBirth = false;
  if (host != nullptr) {
    int32_t end = saved.start + saved.length;
    if (cell.daughterLength != 0 && saved.daughterStart > saved.start) {
      end = std::max(end, saved.daughterStart + int32_t{cell.daughterLength});
    }
    const int32_t address = engine::WrapAddress(end + 1);
    genomes::PlaceGenome(world, hostSlot, static_cast<int16_t>(address), *host, hostColour);
    organisms_.push_back(Organism{true, SameGenome(*host, genome_), 0});
    tags_[hostSlot] = 2;
  }
  engine::SetDefaults(world, 0);
  world.counters.memSpace += cell.daughterLength;
  SetLabConditions();
}

LabRun::LabRun(const Genome& genome, std::unique_ptr<engine::World> pool, int32_t copies)
    : world_(std::move(pool)), genome_(genome.words), organisms_(1), planted_(0) {
  engine::World& world = *world_;
  startCycle_ = world.counters.cycleCount;
  for (uint16_t slot = 1; slot <= engine::slotCount; ++slot) {
    if (world.cells[slot].alive == 0) continue;
    tags_[slot] = FreeTag();
    organisms_[tags_[slot]] = Organism{true, SameGenome(WordsOf(slot), genome_), 0, false};
  }
  for (int32_t copy = 0; copy < copies; ++copy) {
    const uint16_t born = engine::InjectGenome(world, genome.name, genome_);
    if (born == 0) break;
    tags_[born] = FreeTag();
    organisms_[tags_[born]] = Organism{false, true, 0, true};
    ++planted_;
  }
  SetLabConditions();
}

LabRun::LabRun(const std::vector<uint16_t>& genome, std::unique_ptr<engine::World> pool,
               const std::array<bool, engine::slotCount + 1>& hostSlots)
    : world_(std::move(pool)), genome_(genome), organisms_(1) {
  startCycle_ = world_->counters.cycleCount;
  for (uint16_t slot = 1; slot <= engine::slotCount; ++slot) {
    if (world_->cells[slot].alive == 0) continue;
    tags_[slot] = FreeTag();
    organisms_[tags_[slot]] = Organism{hostSlots[slot], SameGenome(WordsOf(slot), genome_), 0, true};
  }
  planted_ = 0;
}

void LabRun::SetLabConditions() {
  world_->conditions.noExecutionErrors = true;
  world_->conditions.noCosmicRays = true;
}

int32_t LabRun::CyclesRun() const { return engine::Wrapping32(world_->counters.cycleCount, -startCycle_); }

uint32_t LabRun::TagOf(uint16_t slot) const { return world_->cells[slot].alive != 0 ? tags_[slot] : 0; }

void LabRun::TagDaughter(uint16_t mother, uint16_t daughter) {
  // The slot still holds the tag of the cell that lived in it before, which must not count as
  // live if tags are taken back now.
  tags_[daughter] = 0;
  const uint32_t motherTag = TagOf(mother);
  // A daughter of a cell that is followed by nobody is followed by nobody either.
  if (motherTag == 0) return;
  const uint32_t tag = FreeTag();
  organisms_[tag] = Organism{organisms_[motherTag].ofHost, SameGenome(WordsOf(daughter), genome_), 0};
  tags_[daughter] = tag;
}

void LabRun::FollowMoves(const engine::RecordMove* moves, int count) {
  // The moves form cycles: every record is read from where it stood before any of them.
  const std::array<uint32_t, engine::slotCount + 1> before = tags_;
  for (int i = 0; i < count; ++i) tags_[moves[i].to] = before[moves[i].from];
}

uint32_t LabRun::FreeTag() {
  if (freeTags_.empty() && organisms_.size() < maxOrganismRecords) {
    organisms_.emplace_back();
    return static_cast<uint32_t>(organisms_.size() - 1);
  }
  if (freeTags_.empty()) {
    std::vector<bool> held(organisms_.size(), false);
    for (uint16_t slot = 1; slot <= engine::slotCount; ++slot) held[TagOf(slot)] = true;
    for (uint32_t tag = 1; tag < organisms_.size(); ++tag) {
      if (!held[tag]) freeTags_.push_back(tag);
    }
  }
  // Fewer live cells than slots hold a tag (the newborn's record holds none yet), and there are
  // twice as many tags as slots.
  assert(!freeTags_.empty());
  const uint32_t tag = freeTags_.back();
  freeTags_.pop_back();
  return tag;
}

std::vector<uint16_t> LabRun::WordsOf(uint16_t slot) const {
  const engine::Cell& cell = world_->cells[slot];
  std::vector<uint16_t> words(cell.length);
  for (int32_t i = 0; i < cell.length; ++i) words[i] = static_cast<uint16_t>(engine::PoolRead(*world_, cell.start + i));
  return words;
}

void LabRun::Run(int32_t cycles, LabObserver& observer) {
  engine::Hooks& hooks = world_->hooks;
  observer_ = &observer;
  cycleLimit_ = cycles;
  hooks.traceContext = this;
  hooks.runContext = this;
  hooks.beforeInstruction = [](void* context, engine::World&, uint16_t slot) {
    auto& run = *static_cast<LabRun*>(context);
    run.observer_->BeforeInstruction(run, slot);
  };
  hooks.afterInstruction = [](void* context, engine::World&, uint16_t slot) {
    auto& run = *static_cast<LabRun*>(context);
    ++run.organisms_[run.TagOf(slot)].instructions;
    run.observer_->AfterInstruction(run, slot);
  };
  hooks.cellEvent = [](void* context, engine::World&, const engine::CellEvent& event) {
    auto& run = *static_cast<LabRun*>(context);
    if (event.kind == engine::CellEventKind::divisionExact || event.kind == engine::CellEventKind::divisionNewStrain) {
      run.TagDaughter(event.slot, event.daughterSlot);
    }
    run.observer_->Event(run, event);
  };
  hooks.recordsMoved = [](void* context, engine::World&, const engine::RecordMove* moves, int count) {
    static_cast<LabRun*>(context)->FollowMoves(moves, count);
  };
  hooks.cycleEnded = [](void* context, engine::World& world) {
    auto& run = *static_cast<LabRun*>(context);
    if (run.CyclesRun() >= run.cycleLimit_ || !run.observer_->CycleEnded(run)) {
      world.counters.stopRequested = true;
    }
  };
  engine::RunCycles(*world_);
  hooks.beforeInstruction = nullptr;
  hooks.afterInstruction = nullptr;
  hooks.cellEvent = nullptr;
  hooks.recordsMoved = nullptr;
  hooks.cycleEnded = nullptr;
  observer_ = nullptr;
}

}  // namespace poolsim::poollab
