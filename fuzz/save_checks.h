// The save targets damage a good save, made once per process by SaveSystem from a world that has
// run a few cycles. Every load must either refuse with one line that names one of its files and
// leave the running system byte for byte as it was, or load a system that runs on.
#pragma once

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <zlib.h>

#include "common/little_endian.h"
#include "engine/cycle.h"
#include "engine/random.h"
#include "engine/startup.h"
#include "fuzz_files.h"
#include "genomes/checkpoint.h"
#include "genomes/save_load.h"

namespace poolsim::fuzz {

struct SaveFiles {
  std::string pool;        // .sv1
  std::string cells;       // .sv2
  std::string settings;    // .sv3
  std::string checkpoint;  // .svx, written beside the others only by the checkpoint target
};

inline void StopWhenCounted(void* context, engine::World& world) {
  int* cyclesLeft = static_cast<int*>(context);
  if (--*cyclesLeft <= 0) world.counters.stopRequested = true;
}

// Runs whole cycles, fewer when the pool dies out first.
inline void RunFor(engine::World& world, int cycles) {
  int cyclesLeft = cycles;
  world.hooks.runContext = &cyclesLeft;
  world.hooks.cycleEnded = StopWhenCounted;
  engine::RunCycles(world);
  world.hooks = engine::Hooks{};
}

// Cells of random words, so that the records hold daughters, stacks and ages of every kind.
inline std::unique_ptr<engine::World> RunningWorld() {
  auto world = std::make_unique<engine::World>();
  world->randomState = 12345;
  for (uint16_t slot = 1; slot <= 12; ++slot) {
    engine::Cell& cell = world->cells[slot];
    cell.alive = 1;
    cell.start = static_cast<uint16_t>(slot * 700);
    cell.ip = cell.start;
    cell.length = static_cast<uint16_t>(20 + 5 * slot);
    cell.color = static_cast<uint8_t>(1 + slot % 7);
    for (uint16_t i = 0; i < cell.length; ++i)
      world->pool[cell.start + i] = static_cast<int16_t>(engine::Random(*world, 42 * 256));
  }
  engine::SetDefaults(*world, 0);
  RunFor(*world, 30);
  return world;
}

inline const SaveFiles& GoodSave() {
  static const SaveFiles files = [] {
    const std::string base = (ScratchDirectory() / "good").string();
    common::ClockReading reading;
    reading.year = 1993;
    reading.month = 7;
    reading.day = 4;
    reading.hour = 14;
    reading.minute = 5;
    const genomes::SaveResult saved = genomes::SaveSystem(*RunningWorld(), base, common::Clock{reading});
    if (!saved.ok) Fail("the good save cannot be written: " + saved.message);
    SaveFiles read;
    for (auto [ext, into] :
         {std::pair{".sv1", &read.pool}, {".sv2", &read.cells}, {".sv3", &read.settings}, {".svx", &read.checkpoint}}) {
      const std::string path = base + ext;
      *into = ReadWhole(path);
      std::remove(path.c_str());
    }
    return read;
  }();
  return files;
}

// A checkpoint of the good save's form with body in place of its values and queue, sealed with the
// checksums of files and its own CRC-32, so that a load takes it as belonging to them.
inline std::string SealedCheckpoint(const SaveFiles& files, const std::string& body) {
  const genomes::SaveChecksums sums = genomes::ChecksumsOf(files.pool, files.cells, files.settings);
  std::string bytes = GoodSave().checkpoint.substr(0, 24) + body + std::string(4, '\0');
  auto* at = reinterpret_cast<uint8_t*>(bytes.data());
  common::Put32(at + 8, sums.poolCrc);
  common::Put32(at + 12, sums.cellCrc);
  common::Put32(at + 16, sums.settingsCrc);
  common::Put32(at + 20, sums.settingsBytes);
  const size_t checked = bytes.size() - 4;
  common::Put32(at + checked, static_cast<uint32_t>(crc32(0L, at, static_cast<uInt>(checked))));
  return bytes;
}

// The base name under which the targets write what they load.
inline const std::string& LoadBase() {
  static const std::string base = (ScratchDirectory() / "load").string();
  return base;
}

inline void WriteSave(const SaveFiles& files) {
  WriteInput(LoadBase() + ".sv1", files.pool);
  WriteInput(LoadBase() + ".sv2", files.cells);
  WriteInput(LoadBase() + ".sv3", files.settings);
}

inline void LoadAndCheck() {
  static const std::unique_ptr<engine::World> running = RunningWorld();
  static const auto world = std::make_unique<engine::World>();
  *world = *running;
  std::vector<unsigned char> before(sizeof(engine::World));
  std::memcpy(before.data(), world.get(), before.size());

  const genomes::LoadResult result = genomes::LoadSystem(*world, LoadBase());
  switch (result.outcome) {
    case genomes::LoadOutcome::loaded:
      // A save that was taken in must run like any other: two cycles reach the reaper, division,
      // the cosmic ray and the counters with whatever the records and settings hold.
      RunFor(*world, 2);
      break;
    case genomes::LoadOutcome::filesMissing: Fail("all three files are there, yet the load calls them missing");
    case genomes::LoadOutcome::refused:
      CheckRefusal(result.message, "LoadSystem");
      if (result.message.find(LoadBase() + ".sv") == std::string::npos)
        Fail("the refusal names none of the files: " + result.message);
      if (std::memcmp(before.data(), world.get(), before.size()) != 0)
        Fail("a refused load changed the running system");
      break;
  }
}

// The targets that damage one file: that file is the input, the other two are the good save's.
inline void LoadWithDamagedFile(const std::string& extension, const uint8_t* data, size_t size) {
  static const bool written = [] {
    WriteSave(GoodSave());
    return true;
  }();
  (void)written;
  WriteInput(LoadBase() + extension, data, size);
  LoadAndCheck();
}

}  // namespace poolsim::fuzz
