// A lab run: one genome alone in an empty pool, or beside one host cell, placed and started as
// poolsim's start-up places Cell.1 (slot 1 at address 0) and Cell.2 (slot 2 one word after it),
// every setting at its default, run by the engine itself without execution errors and cosmic rays.
// Without them nothing in a run is left to chance, so what the lab sees of a genome is what its
// own code does in the pool, the same whatever the seed.
//
// Two more set-ups put a genome back into the context it was found in. A cell of a save can start
// as it was saved, mid-life: the inherited registers, the stack, the instruction pointer and the
// daughter area copied so far, at its saved addresses in an otherwise empty pool; a genome whose
// copy loop relies on a size its mother left in a register breeds true only so. And copies of a
// genome can be injected into the saved pool itself, where the inject key would put them, to run
// among the residents under the save's settings; the residents are followed as the host is.
//
// The age sort moves whole records between slots, so an organism is followed by a tag: the lab
// keeps one for every slot, sets it at the start and at every birth, and moves it along with the
// record whenever the engine reports that the sort moved records. The tag tells whose descendant
// a cell is, the tested genome's or the host's, and keeps the organism's own counts.
//
// A run may go on for thousands of millions of births, but what a report needs of an organism is
// needed only while it lives, so tags are recycled: once the records run out, the tags of every
// cell no longer live are taken back. Only the tag of a live record counts; a dead record's stale
// tag may since belong to a newborn.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "engine/world.h"
#include "tools/poollab/genome_source.h"

namespace poolsim::poollab {

constexpr uint16_t genomeSlot = 1;
constexpr uint16_t hostSlot = 2;

struct Organism {
  bool ofHost = false;       // descends from the host (or from the residents of a saved pool)
  bool identical = false;    // born with the tested genome's words (mnemonic for mnemonic)
  int64_t instructions = 0;  // executed since birth
  // Started at its first instruction, so that its instructions count from its birth: false for a
  // saved cell started mid-life.
  bool fromBirth = true;
};

class LabRun;

// What a subcommand does with the run as it goes; every call comes from inside the engine's cycle.
class LabObserver {
 public:
  virtual ~LabObserver() = default;
  virtual void BeforeInstruction(LabRun& /*run*/, uint16_t /*slot*/) {}
  virtual void AfterInstruction(LabRun& /*run*/, uint16_t /*slot*/) {}
  // Events of the cell in event.slot; a division's daughter is tagged before this call.
  virtual void Event(LabRun& /*run*/, const engine::CellEvent& /*event*/) {}
  // After every whole cycle; false ends the run.
  virtual bool CycleEnded(LabRun& /*run*/) { return true; }
};

// The genome and the host together must leave the pool a word between them.
std::optional<LabFailure> CheckFitsPool(const Genome& genome, const Genome* host);

class LabRun {
 public:
  // Organism records kept at most, tag 0 included. Twice the slots, so that each taking back frees
  // at least as many tags as there are slots: one pass over the slots per 2048 births or more.
  static constexpr size_t maxOrganismRecords = 2 * engine::slotCount + 1;

  LabRun(const std::vector<uint16_t>& genome, const std::vector<uint16_t>* host);
  // The saved cell savedCell (read from BASE@SLOT) as it was saved, the host one word past the later
  // end of its genome and its daughter area.
  LabRun(const Genome& savedCell, const std::vector<uint16_t>* host);
  // Up to copies injected copies of the genome in the saved run pool among its residents; planted()
  // says how many found room.
  LabRun(const Genome& genome, std::unique_ptr<engine::World> pool, int32_t copies);
  // A pool set up by the caller, run as it stands (its settings, conditions and random state): the
  // live cell of slot s belongs to the genome's line, or to the host's where hostSlots[s] is set.
  LabRun(const std::vector<uint16_t>& genome, std::unique_ptr<engine::World> pool,
         const std::array<bool, engine::slotCount + 1>& hostSlots);
  LabRun(const LabRun&) = delete;
  LabRun& operator=(const LabRun&) = delete;

  engine::World& world() { return *world_; }
  const std::vector<uint16_t>& genome() const { return genome_; }
  // 0 for a dead record and for a cell that descends from neither placed cell.
  uint32_t TagOf(uint16_t slot) const;
  const Organism& OrganismOf(uint16_t slot) const { return organisms_[TagOf(slot)]; }
  // A cell of the tested genome's line: the placed cell or one of its descendants.
  bool OfGenome(uint16_t slot) const { return TagOf(slot) != 0 && !OrganismOf(slot).ofHost; }
  std::vector<uint16_t> WordsOf(uint16_t slot) const;
  size_t OrganismRecords() const { return organisms_.size(); }
  int32_t planted() const { return planted_; }
  // Whole cycles since the lab run began; a saved pool goes on from the save's cycle count.
  int32_t CyclesRun() const;

  // Whole cycles until cycles more have run, the observer ends the run, or the pool dies out.
  void Run(int32_t cycles, LabObserver& observer);

 private:
  void SetLabConditions();
  void TagDaughter(uint16_t mother, uint16_t daughter);
  void FollowMoves(const engine::RecordMove* moves, int count);
  uint32_t FreeTag();

  std::unique_ptr<engine::World> world_;
  std::vector<uint16_t> genome_;
  std::array<uint32_t, engine::slotCount + 1> tags_{};  // by slot; only a live record's counts
  std::vector<Organism> organisms_;                     // by tag; tag 0 is no organism
  std::vector<uint32_t> freeTags_;                      // tags that no live cell holds
  LabObserver* observer_ = nullptr;
  int32_t startCycle_ = 0;  // cycleCount when the lab run began
  int32_t cycleLimit_ = 0;  // cycles to run from startCycle_
  int32_t planted_ = 1;
};

}  // namespace poolsim::poollab
