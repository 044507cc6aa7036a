// Saved systems: base + ".sv1" (the pool), ".sv2" (the cell records), ".sv3" (29 lines of
// counters and settings), and beside them ".svx", the exact checkpoint (genomes/checkpoint.h).
#pragma once

#include <optional>
#include <string>

#include "common/clock.h"
#include "engine/world.h"
#include "genomes/checkpoint.h"

namespace poolsim::genomes {

// Hour x 60 + minute of the clock.
int16_t MinuteOfDay(const common::Clock& clock);
// lastSaveText := "HH:MM MM/DD/YY".
void StampLastSave(engine::World& world, const common::Clock& clock);

struct SaveResult {
  bool ok = true;
  std::string message;   // one line naming the file and the fault
  int errorNumber = 0;   // the system's error number of the fault, for an exit code
  std::string fileName;  // the file that could not be written or replaced
};
// All four files are written under temporary names first and renamed into place, the checkpoint
// last, only when all four are complete, so a failure to write (a full disk) leaves the files of an
// earlier save as they were; should one of the renames fail, the files already renamed get their earlier contents
// back. On any failure lastSaveText keeps its old value and no temporary file remains; the
// message ends in the system's description of the error and its number. Durable, each file is on
// the disk (fsync) before it is renamed into place; a caller that makes the files durable itself,
// or can make them again, may leave that out.
[[nodiscard]] SaveResult SaveSystem(engine::World& world, const std::string& base, const common::Clock& clock,
                                    bool durable = true);

enum class LoadOutcome { loaded, filesMissing, refused };
struct LoadResult {
  LoadOutcome outcome = LoadOutcome::loaded;
  // refused: one line naming the file and the fault; filesMissing: the notice; loaded: empty, or
  // one line telling that the checkpoint beside the files is not theirs and was left out.
  std::string message;
  // loaded with a checkpoint that carries them: the bank name and auto-save period of the run that
  // saved, which the load does not put in force itself (see TakeSavedSettings).
  std::optional<LeftOutSettings> savedSettings;
};
// Reads and checks all three files, and the checkpoint when there is one, in full before anything
// of the world changes. A checkpoint that belongs to the three files (by their checksums) gives
// back the state they leave out, so that the run goes on exactly as the saved one would have;
// without one, or with one of another save, the derived state is recounted. A damaged checkpoint
// is refused as a damaged save file is, and so is a file that is there but cannot be read; only
// one that is not there at all is missing.
[[nodiscard]] LoadResult LoadSystem(engine::World& world, const std::string& base);

// The settings a load leaves as they were, put in force from a load's savedSettings (--load; the
// command line's --set, applied after it, wins). The L key does not call this: a load there keeps
// the bank name and the period in force before it.
void TakeSavedSettings(engine::Settings& settings, const LeftOutSettings& saved);

}  // namespace poolsim::genomes
