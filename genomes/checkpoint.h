// Exact checkpoints: BASE.svx beside the three files of a save. Those three hold the pool, the
// records and the settings, and a load recounts the rest; the recount is not what the running
// cycle had (memSpace as the cycle counted it, where the next daughter search starts, the reaper
// queue as it has shrunk since its last build), so a run continued from them soon parts from the
// run that made them. The .svx keeps that state, with checksums of the three files it belongs
// to, so that a load of the same three files can put it back and the run goes on bit for bit.
// It also keeps the two settings the three files leave out, geneBankName and autoSavePeriod: a
// run continued with another bank name banks its genotypes elsewhere, so its files are not the
// uninterrupted run's.
//
// The file, little-endian:
//   0  4 bytes  "PSVX"
//   4  u32      version, 2
//   8  u32 x 3  CRC-32 of the .sv1, the .sv2 and the .sv3 file
//  20  u32      length of the .sv3 file in bytes
//  24  i32      memSpace                28  i32  allocStart            32  i32  population
//  36  i16      highestSlot             38  i16  failedRequestSize     40  i16  lastDaughterSlot
//  42  i16 x 7  colourCount 1..7
//  56  8 bytes  geneBankName, padded with NUL bytes; all NUL: not carried
//  64  u16      autoSavePeriod
//  66  i16      reaper queue count, then that many u16 entries (slots, ascending)
//  68 + 2 x count  u32  CRC-32 of every byte before it
// Version 1, still read, is the same without geneBankName and autoSavePeriod: its queue count
// stands at 56.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine/world.h"

namespace poolsim::genomes {

// What identifies the three files of one save.
struct SaveChecksums {
  uint32_t poolCrc = 0;
  uint32_t cellCrc = 0;
  uint32_t settingsCrc = 0;
  uint32_t settingsBytes = 0;
  bool operator==(const SaveChecksums&) const = default;
};
SaveChecksums ChecksumsOf(std::string_view poolBytes, std::string_view cellBytes, std::string_view settingsBytes);

// The settings the three files of a save leave out, as the run that saved them had them.
struct LeftOutSettings {
  // Empty when that run's name was none BankNameError takes (only a program that points the bank
  // elsewhere by a path has one): such a name is not carried.
  std::string geneBankName;
  uint8_t autoSavePeriod = 0;
  bool operator==(const LeftOutSettings&) const = default;
};

// The state a checkpoint carries, as read from its file.
struct Checkpoint {
  SaveChecksums belongsTo;
  int32_t memSpace = 0;
  int32_t allocStart = 0;
  int32_t population = 0;
  int16_t highestSlot = 0;
  int16_t failedRequestSize = 0;
  int16_t lastDaughterSlot = 0;
  std::array<int16_t, 7> colourCount{};
  int16_t queueCount = 0;
  std::array<uint16_t, engine::slotCount + 1> queueEntries{};  // entries 1..queueCount
  std::optional<LeftOutSettings> leftOut;                      // none in a version 1 file
};

// No checkpoint file is longer: a full queue.
constexpr size_t checkpointFileLimit = 72 + 2 * engine::slotCount;

std::string CheckpointFileBytes(const engine::World& world, const SaveChecksums& belongsTo);
// Empty when the bytes are a whole checkpoint of this version or version 1 with every value in
// its range, else what is wrong with them (one line).
std::string DecodeCheckpoint(std::string_view bytes, Checkpoint& checkpoint);
// Puts the state back into a world whose pool, records and settings are those of the checkpoint's
// save; the queue stands as it stood, so that the next RunCycles does not build it afresh. The
// left-out settings are not put back here: whether they are is the caller's choice (LoadResult).
void ApplyCheckpoint(engine::World& world, const Checkpoint& checkpoint);

}  // namespace poolsim::genomes
