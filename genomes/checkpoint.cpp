#include "genomes/checkpoint.h"

#include <zlib.h>

#include <algorithm>
#include <cassert>
#include <utility>

#include "common/little_endian.h"
#include "common/text.h"
#include "engine/setting_names.h"

namespace poolsim::genomes {
namespace {

constexpr char magic[4] = {'P', 'S', 'V', 'X'};
constexpr uint32_t version = 2;
constexpr uint32_t firstVersion = 1;  // without the left-out settings
constexpr size_t bankNameAt = 56;
constexpr size_t bankNameBytes = 8;
constexpr size_t autoSavePeriodAt = bankNameAt + bankNameBytes;
constexpr size_t queueAt = autoSavePeriodAt + 2;
constexpr size_t firstVersionQueueAt = bankNameAt;
constexpr size_t trailerBytes = 4;

constexpr size_t QueueAt(uint32_t fileVersion) { return fileVersion == firstVersion ? firstVersionQueueAt : queueAt; }
constexpr size_t FileBytesFor(size_t countAt, int queueCount) {
  return countAt + 2 + 2 * static_cast<size_t>(queueCount) + trailerBytes;
}
static_assert(FileBytesFor(queueAt, engine::slotCount) == checkpointFileLimit);

uint32_t Crc(const void* bytes, size_t size) {
  const uLong start = crc32(0L, Z_NULL, 0);
  return static_cast<uint32_t>(crc32(start, static_cast<const Bytef*>(bytes), static_cast<uInt>(size)));
}
uint32_t Crc(std::string_view bytes) { return Crc(bytes.data(), bytes.size()); }

int16_t Get16Signed(const uint8_t* at) { return static_cast<int16_t>(common::Get16(at)); }
int32_t Get32Signed(const uint8_t* at) { return static_cast<int32_t>(common::Get32(at)); }

// Empty when low <= value <= high, else the fault naming the value.
std::string OutOfRange(const std::string& what, int64_t value, int64_t low, int64_t high) {
  if (value >= low && value <= high) return {};
  return what + " is " + std::to_string(value) + ", outside " + std::to_string(low) + ".." + std::to_string(high);
}

// For a message of one line: what is not printable ASCII shows as "?".
std::string Printable(std::string text) {
  for (char& c : text) {
    if (c < ' ' || c > '~') c = '?';
  }
  return text;
}

}  // namespace

SaveChecksums ChecksumsOf(std::string_view poolBytes, std::string_view cellBytes, std::string_view settingsBytes) {
  return {Crc(poolBytes), Crc(cellBytes), Crc(settingsBytes), static_cast<uint32_t>(settingsBytes.size())};
}

std::string CheckpointFileBytes(const engine::World& world, const SaveChecksums& belongsTo) {
  const engine::SimCounters& counters = world.counters;
  const engine::ReaperQueue& queue = world.reaperQueue;
  const int count = queue.count;
  assert(count >= 0 && count <= engine::slotCount);
  std::string bytes(FileBytesFor(queueAt, count), '\0');
  auto* at = reinterpret_cast<uint8_t*>(bytes.data());
  std::copy(magic, magic + 4, at);
  common::Put32(at + 4, version);
  common::Put32(at + 8, belongsTo.poolCrc);
  common::Put32(at + 12, belongsTo.cellCrc);
  common::Put32(at + 16, belongsTo.settingsCrc);
  common::Put32(at + 20, belongsTo.settingsBytes);
  common::Put32(at + 24, static_cast<uint32_t>(counters.memSpace));
  common::Put32(at + 28, static_cast<uint32_t>(counters.allocStart));
  common::Put32(at + 32, static_cast<uint32_t>(counters.population));
  common::Put16(at + 36, static_cast<uint16_t>(counters.highestSlot));
  common::Put16(at + 38, static_cast<uint16_t>(counters.failedRequestSize));
  common::Put16(at + 40, static_cast<uint16_t>(counters.lastDaughterSlot));
  for (int i = 0; i < 7; ++i) common::Put16(at + 42 + 2 * i, static_cast<uint16_t>(counters.colourCount[i]));
  // A program that points the bank elsewhere by a path has no name a setting can hold, and none is
  // carried: a load would refuse it.
  if (engine::BankNameError(world.settings.geneBankName).empty()) {
    const std::string name = common::UpperText(common::TrimText(world.settings.geneBankName));
    assert(name.size() <= bankNameBytes);
    std::copy(name.begin(), name.end(), bytes.begin() + bankNameAt);
  }
  common::Put16(at + autoSavePeriodAt, world.settings.autoSavePeriod);
  common::Put16(at + queueAt, static_cast<uint16_t>(count));
  for (int k = 1; k <= count; ++k) common::Put16(at + queueAt + 2 * k, queue.entries[k]);
  const size_t checked = bytes.size() - trailerBytes;
  common::Put32(at + checked, Crc(at, checked));
  return bytes;
}

std::string DecodeCheckpoint(std::string_view bytes, Checkpoint& checkpoint) {
  const auto* at = reinterpret_cast<const uint8_t*>(bytes.data());
  if (bytes.size() < FileBytesFor(firstVersionQueueAt, 0))
    return std::to_string(bytes.size()) + " bytes long, shorter than any checkpoint (" +
           std::to_string(FileBytesFor(firstVersionQueueAt, 0)) + ")";
  if (!std::equal(magic, magic + 4, bytes.begin())) return "not a checkpoint file (it does not begin with PSVX)";
  const uint32_t fileVersion = common::Get32(at + 4);
  if (fileVersion != version && fileVersion != firstVersion)
    return "checkpoint version " + std::to_string(fileVersion) + ", this program reads versions " +
           std::to_string(firstVersion) + " and " + std::to_string(version);
  const size_t countAt = QueueAt(fileVersion);
  if (bytes.size() < FileBytesFor(countAt, 0))
    return std::to_string(bytes.size()) + " bytes long, shorter than any checkpoint of version " +
           std::to_string(fileVersion) + " (" + std::to_string(FileBytesFor(countAt, 0)) + ")";
  const int16_t count = Get16Signed(at + countAt);
  if (std::string fault = OutOfRange("the reaper queue's count", count, 0, engine::slotCount); !fault.empty())
    return fault;
  if (bytes.size() != FileBytesFor(countAt, count))
    return std::to_string(bytes.size()) + " bytes long where a checkpoint with a reaper queue of " +
           std::to_string(count) + " entries has " + std::to_string(FileBytesFor(countAt, count));
  const size_t checked = bytes.size() - trailerBytes;
  if (common::Get32(at + checked) != Crc(at, checked)) return "its own checksum does not match its contents";

  Checkpoint read;
  read.belongsTo = {common::Get32(at + 8), common::Get32(at + 12), common::Get32(at + 16), common::Get32(at + 20)};
  read.memSpace = Get32Signed(at + 24);
  read.allocStart = Get32Signed(at + 28);
  read.population = Get32Signed(at + 32);
  read.highestSlot = Get16Signed(at + 36);
  read.failedRequestSize = Get16Signed(at + 38);
  read.lastDaughterSlot = Get16Signed(at + 40);
  for (int i = 0; i < 7; ++i) read.colourCount[i] = Get16Signed(at + 42 + 2 * i);
  read.queueCount = count;
  for (int k = 1; k <= count; ++k) read.queueEntries[k] = common::Get16(at + countAt + 2 * k);

  // The ranges that a run between two cycles keeps: a value outside them comes from damage, and
  // some of them (queue entries, allocStart) would make the engine touch what is not there.
  // failedRequestSize is left unchecked: records loaded from a save may hold any lengths, and it
  // follows from those.
  constexpr int32_t lastAllocStart = 31998;
  const std::pair<const char*, std::pair<int32_t, int32_t>> ranged[] = {
      {"allocStart", {read.allocStart, lastAllocStart}},
      {"population", {read.population, engine::slotCount}},
      {"highestSlot", {read.highestSlot, engine::slotCount}},
      {"lastDaughterSlot", {read.lastDaughterSlot, engine::slotCount}},
  };
  for (const auto& [what, valueAndHigh] : ranged) {
    if (std::string fault = OutOfRange(what, valueAndHigh.first, 0, valueAndHigh.second); !fault.empty()) return fault;
  }
  // memSpace is what the cycle counted after each turn of its last pass, up to slot highestSlot:
  // the genome and the daughter area of the cell whose turn it was. The records at its end do not
  // give it back (a cell reaped after its turn is counted, one born into a slot whose turn had
  // passed is not, a slot may have been reaped and filled again), so they bound it only by the
  // count of turns, each at most two areas of 65535 words.
  constexpr int64_t mostWordsOfATurn = 2 * int64_t{UINT16_MAX};
  if (std::string fault = OutOfRange("memSpace", read.memSpace, 0, mostWordsOfATurn * read.highestSlot); !fault.empty())
    return fault + " (highestSlot " + std::to_string(read.highestSlot) + ")";
  for (int i = 0; i < 7; ++i) {
    const std::string what = "colourCount " + std::to_string(i + 1);
    if (std::string fault = OutOfRange(what, read.colourCount[i], 0, engine::slotCount); !fault.empty()) return fault;
  }
  // Built in ascending slot order and since then only shortened at its end.
  for (int k = 1; k <= count; ++k) {
    const std::string what = "reaper queue entry " + std::to_string(k);
    if (std::string fault = OutOfRange(what, read.queueEntries[k], 1, engine::slotCount); !fault.empty()) return fault;
    if (k > 1 && read.queueEntries[k] <= read.queueEntries[k - 1])
      return "reaper queue entries " + std::to_string(k - 1) + " and " + std::to_string(k) +
             " are not in ascending slot order";
  }
  if (fileVersion != firstVersion) {
    const auto* name = reinterpret_cast<const char*>(at + bankNameAt);
    LeftOutSettings leftOut;
    const std::string bankName(name, std::find(name, name + bankNameBytes, '\0'));
    // A byte that is not printable is refused as the "?" it shows as.
    if (!bankName.empty()) {
      if (std::string fault = engine::BankNameError(Printable(bankName)); !fault.empty()) return fault;
      leftOut.geneBankName = common::UpperText(common::TrimText(bankName));
    }
    const uint16_t autoSavePeriod = common::Get16(at + autoSavePeriodAt);
    if (std::string fault = OutOfRange("autoSavePeriod", autoSavePeriod, 0, UINT8_MAX); !fault.empty()) return fault;
    leftOut.autoSavePeriod = static_cast<uint8_t>(autoSavePeriod);
    read.leftOut = leftOut;
  }
  checkpoint = read;
  return {};
}

void ApplyCheckpoint(engine::World& world, const Checkpoint& checkpoint) {
  engine::SimCounters& counters = world.counters;
  counters.memSpace = checkpoint.memSpace;
  counters.allocStart = checkpoint.allocStart;
  counters.population = checkpoint.population;
  counters.highestSlot = checkpoint.highestSlot;
  counters.failedRequestSize = checkpoint.failedRequestSize;
  counters.lastDaughterSlot = checkpoint.lastDaughterSlot;
  counters.colourCount = checkpoint.colourCount;
  engine::ReaperQueue& queue = world.reaperQueue;
  queue.count = checkpoint.queueCount;
  std::copy(checkpoint.queueEntries.begin() + 1, checkpoint.queueEntries.begin() + 1 + checkpoint.queueCount,
            queue.entries.begin() + 1);
  queue.restored = true;
}

}  // namespace poolsim::genomes
