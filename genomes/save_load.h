// Saved systems: base + ".sv1" (the pool), ".sv2" (the cell records), ".sv3" (29 lines of
// counters and settings).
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
};
// Each file is written under a temporary name and renamed into place.
[[nodiscard]] SaveResult SaveSystem(engine::World& world, const std::string& base, const common::Clock& clock);

enum class LoadOutcome { loaded, filesMissing, refused };
struct LoadResult {
  LoadOutcome outcome = LoadOutcome::loaded;
  std::string message;  // for refused: one line naming the file and the fault
};
// Reads and checks all three files in full before anything of the world changes.
[[nodiscard]] LoadResult LoadSystem(engine::World& world, const std::string& base);

}  // namespace poolsim::genomes
