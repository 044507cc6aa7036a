// A lab run: one genome alone in an empty pool, or beside one host cell, placed and started as
// poolsim's start-up places Cell.1 (slot 1 at address 0) and Cell.2 (slot 2 one word after it),
// every setting at its default, run by the engine itself without execution errors and cosmic rays.
// Without them nothing in a run is left to chance, so what the lab sees of a genome is what its
// own code does in the pool, the same whatever the seed.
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
  bool ofHost = false;       // descends from the host
  bool identical = false;    // born with the tested genome's words (mnemonic for mnemonic)
  int64_t instructions = 0;  // executed since birth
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

  // Whole cycles until cycleCount reaches cycles, the observer ends the run, or the pool dies out.
  void Run(int32_t cycles, LabObserver& observer);

 private:
  void TagDaughter(uint16_t mother, uint16_t daughter);
  void FollowMoves(const engine::RecordMove* moves, int count);
  uint32_t FreeTag();

  std::unique_ptr<engine::World> world_;
  std::vector<uint16_t> genome_;
  std::array<uint32_t, engine::slotCount + 1> tags_{};  // by slot; only a live record's counts
  std::vector<Organism> organisms_;                     // by tag; tag 0 is no organism
  std::vector<uint32_t> freeTags_;                      // tags that no live cell holds
  LabObserver* observer_ = nullptr;
  int32_t cycleLimit_ = 0;
};

}  // namespace poolsim::poollab
