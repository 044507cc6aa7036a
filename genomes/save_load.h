// Saved systems: base + ".sv1" (the pool), ".sv2" (the cell records), ".sv3" (29 lines of
// counters and settings), and beside them ".svx", the exact checkpoint (genomes/checkpoint.h).
#pragma once

#include <string>

#include "common/clock.h"
#include "engine/world.h"

namespace poolsim::genomes {

// Hour x 60 + minute of the clock.
int16_t MinuteOfDay(const common::Clock& clock);
// lastSaveText := "HH:MM MM/DD/YY".
void StampLastSave(engine::World& world, const common::Clock& clock);

struct SaveResult {
  bool ok = true;
  std::string message;  // one line naming the file and the fault
  int errorNumber = 0;  // the system's error number of the fault, for an exit code
  std::string fileName;  // the file that could not be written or replaced
};
// All four files are written under temporary names first and renamed into place, the checkpoint
// last, only when all four are complete, so a failure to write (a full disk) leaves the files of an
// earlier save as they were; should one of the renames fail, the files already renamed get their earlier contents
// back. On any failure lastSaveText keeps its old value and no temporary file remains; the
// message ends in the system's description of the error and its number.
[[nodiscard]] SaveResult SaveSystem(engine::World& world, const std::string& base, const common::Clock& clock);

enum class LoadOutcome { loaded, filesMissing, refused };
struct LoadResult {
  LoadOutcome outcome = LoadOutcome::loaded;
  std::string message;  // refused: one line naming the file and the fault; filesMissing: the notice
};
// Reads and checks all three files, and the checkpoint when there is one, in full before anything
// of the world changes. A checkpoint that belongs to the three files (by their checksums) gives
// back the state they leave out, so that the run goes on exactly as the saved one would have;
// without one, or with one of another save, the derived state is recounted. A damaged checkpoint
// is refused as a damaged save file is.
[[nodiscard]] LoadResult LoadSystem(engine::World& world, const std::string& base);

}  // namespace poolsim::genomes
