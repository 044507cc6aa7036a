// The lab run's bookkeeping over runs of many more births than the lab keeps organism records:
// the records stay bounded, and the recycled tags still tell every live cell's line right.
#include "tools/poollab/lab_world.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "lab_inputs.h"

namespace poolsim::poollab {
namespace {

using poollab_test::MustRead;
using poollab_test::SourcePath;

// The lab keeps its tags beside the records and moves them as the age sort moves records; this
// watch marks the host's descendants in a reserved byte of the record itself, mother to daughter,
// which moves with the record by itself, and so tells whether the lab's tags kept up.
constexpr size_t hostMarkByte = 6;

class RecordWatch : public LabObserver {
 public:
  void Event(LabRun& run, const engine::CellEvent& event) override {
    if (event.kind != engine::CellEventKind::divisionExact && event.kind != engine::CellEventKind::divisionNewStrain) {
      return;
    }
    engine::World& world = run.world();
    world.cells[event.daughterSlot].reserved[hostMarkByte] = world.cells[event.slot].reserved[hostMarkByte];
    ++births;
  }
  bool CycleEnded(LabRun& run) override {
    mostRecords = std::max(mostRecords, run.OrganismRecords());
    return true;
  }
  int64_t births = 0;
  size_t mostRecords = 0;
};

TEST(LabWorldTest, OrganismRecordsStayBoundedAndRecycledTagsKeepEachLineApart) {
  // Cell.2 copies itself alone and, beside Cell.1, also copies its host: both lines live on.
  const Genome genome = MustRead(SourcePath("data/Cell.2"));
  const Genome host = MustRead(SourcePath("data/Cell.1"));
  LabRun run(genome.words, &host.words);
  run.world().cells[hostSlot].reserved[hostMarkByte] = 1;
  RecordWatch watch;
  run.Run(10000, watch);

  // Before, every birth kept a record for good: memory grew with the run's length.
  EXPECT_GT(watch.births, int64_t{3 * LabRun::maxOrganismRecords}) << "the tags were taken back several times";
  EXPECT_LE(watch.mostRecords, LabRun::maxOrganismRecords);

  std::set<uint32_t> tags;
  int ofGenome = 0, ofHost = 0;
  for (uint16_t slot = 1; slot <= engine::slotCount; ++slot) {
    const engine::Cell& cell = run.world().cells[slot];
    if (cell.alive == 0) continue;
    SCOPED_TRACE("slot " + std::to_string(slot));
    ASSERT_NE(run.TagOf(slot), 0u) << "every live cell descends from a placed one";
    EXPECT_TRUE(tags.insert(run.TagOf(slot)).second) << "two live cells share a tag";
    const bool markedHost = cell.reserved[hostMarkByte] == 1;
    EXPECT_EQ(run.OfGenome(slot), !markedHost);
    EXPECT_EQ(run.OrganismOf(slot).ofHost, markedHost);
    ++(markedHost ? ofHost : ofGenome);
  }
  EXPECT_GT(ofGenome, 0);
  EXPECT_GT(ofHost, 0);
}

}  // namespace
}  // namespace poolsim::poollab
