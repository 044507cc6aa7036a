// Saved systems. A save is three files: the pool block (.sv1, 32001 little-endian words), the
// records of slots 1..2048 (.sv2, 64 bytes each, reserved bytes and alive byte as they stand) and
// 29 decimal lines of counters and settings (.sv3, CR LF); beside them the exact checkpoint (.svx,
// genomes/checkpoint.h). A load reads and checks all of them in full before it changes anything,
// so a damaged save is refused and the running system goes on as it was; only then it replaces
// pool, records and settings and recounts what is derived from them, or, when the checkpoint
// belongs to the three files, takes that state from the checkpoint instead.
#include "genomes/save_load.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "common/io_error.h"
#include "common/little_endian.h"
#include "common/text.h"
#include "engine/reaper.h"
#include "engine/indexes.h"
#include "engine/setting_names.h"
#include "genomes/checkpoint.h"
#include "genomes/file_replace.h"

namespace poolsim::genomes {
namespace {

constexpr size_t poolFileBytes = 2 * engine::poolBlockWords;
constexpr size_t cellFileBytes = engine::cellRecordBytes * engine::slotCount;
static_assert(poolFileBytes == 64002 && cellFileBytes == 131072);
constexpr int settingsLines = 29;
constexpr int lastSaveTextLine = 13;
constexpr int16_t lastSaveTextCharacters = 16;
// Far above 29 lines of numbers; a settings file this long is no settings file.
constexpr size_t settingsFileLimit = 64 * 1024;

std::string ErrorText(int errorNumber) { return std::strerror(errorNumber); }

std::string LastSaveTextOf(const common::Clock& clock) {
  const common::ClockReading now = common::ReadClock(clock);
  return common::ZeroPad(now.hour, 2) + ":" + common::ZeroPad(now.minute, 2) + " " + common::ZeroPad(now.month, 2) +
         "/" + common::ZeroPad(now.day, 2) + "/" + common::RightPart(common::IntToText(now.year), 2);
}

std::string PoolFileBytes(const engine::World& world) {
  std::string bytes(poolFileBytes, '\0');
  auto* at = reinterpret_cast<uint8_t*>(bytes.data());
  for (int32_t i = 0; i < engine::poolBlockWords; ++i) common::Put16(at + 2 * i, static_cast<uint16_t>(world.pool[i]));
  return bytes;
}

std::string CellFileBytes(const engine::World& world) {
  std::string bytes(cellFileBytes, '\0');
  auto* at = reinterpret_cast<uint8_t*>(bytes.data());
  for (int slot = 1; slot <= engine::slotCount; ++slot)
    engine::EncodeCell(world.cells[slot], at + engine::cellRecordBytes * (slot - 1));
  return bytes;
}

// The 29 values in file order; line 13, the text, is left out here. The lines that are not
// settings hold the counters a run goes on from.
std::array<int32_t, settingsLines + 1> SettingsValues(const engine::World& world) {
  const engine::SimCounters& c = world.counters;
  std::array<int32_t, settingsLines + 1> v{};
  v[1] = c.cycleCount;
  v[2] = static_cast<int32_t>(world.randomState);
  v[6] = c.instructionCount;
  v[7] = c.instructionBillions;
  for (const engine::SettingEntry& setting : engine::SettingTable()) {
    if (setting.saveLine != 0) v[setting.saveLine] = setting.read(world.settings);
  }
  return v;
}

std::string SettingsFileBytes(const engine::World& world, const std::string& lastSaveText) {
  const std::array<int32_t, settingsLines + 1> values = SettingsValues(world);
  std::string text;
  for (int line = 1; line <= settingsLines; ++line) {
    text += line == lastSaveTextLine ? lastSaveText : common::IntToText(values[line]);
    text += "\r\n";
  }
  return text;
}

// The values of a settings file that passed every check.
struct SettingsRead {
  std::array<int32_t, settingsLines + 1> values{};
  std::string lastSaveText;
};

// A whole signed 32-bit decimal: an optional sign and at least one digit, nothing else.
bool ParseInt32(std::string_view text, int32_t& value) {
  bool negative = false;
  if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return false;
  int64_t magnitude = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    magnitude = magnitude * 10 + (c - '0');
    if (magnitude > int64_t{1} << 31) return false;
  }
  if (!negative && magnitude > INT32_MAX) return false;
  value = static_cast<int32_t>(negative ? -magnitude : magnitude);
  return true;
}

// Lines end in LF or CR LF; the last line may lack its line end.
std::vector<std::string_view> SplitLines(std::string_view bytes) {
  std::vector<std::string_view> lines;
  while (!bytes.empty()) {
    const size_t end = bytes.find('\n');
    std::string_view line = bytes.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    bytes.remove_prefix(end + 1);
  }
  return lines;
}

// Empty when the file is well formed, else what is wrong with it.
std::string CheckSettings(std::string_view bytes, SettingsRead& read) {
  const std::vector<std::string_view> lines = SplitLines(bytes);
  if (lines.size() != settingsLines)
    return std::to_string(lines.size()) + " lines, a settings file has " + std::to_string(settingsLines);
  for (int line = 1; line <= settingsLines; ++line) {
    const std::string_view text = lines[line - 1];
    if (line == lastSaveTextLine) {
      read.lastSaveText = common::LeftPart(std::string(text), lastSaveTextCharacters);
    } else if (!ParseInt32(text, read.values[line])) {
      return "line " + std::to_string(line) + " is not a signed 32-bit decimal number";
    }
  }
  return {};
}

// Not there at all, as opposed to there but unreadable (no permission, a directory), which a load
// refuses with the reason.
bool IsMissing(const std::string& path) {
  struct stat status {};
  return stat(path.c_str(), &status) != 0 && (errno == ENOENT || errno == ENOTDIR);
}

// Reads a whole file of at most limit bytes. Empty when it worked, else the fault.
std::string ReadWholeFile(const std::string& path, size_t limit, std::string& bytes) {
  // Not blocking, so that a pipe with no writer cannot stop the program; it is refused below.
  const int descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (descriptor < 0) return "cannot be read: " + ErrorText(errno);
  struct stat status {};
  const std::string notReadable = fstat(descriptor, &status) != 0 ? "cannot be read: " + ErrorText(errno)
                                  : S_ISDIR(status.st_mode)       ? "cannot be read: " + ErrorText(EISDIR)
                                  : !S_ISREG(status.st_mode)      ? "is not a regular file"
                                                                  : "";
  if (!notReadable.empty()) {
    close(descriptor);
    return notReadable;
  }
  bytes.assign(limit + 1, '\0');
  size_t got = 0;
  std::string fault;
  while (got <= limit) {
    const ssize_t n = read(descriptor, bytes.data() + got, limit + 1 - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      fault = "cannot be read: " + ErrorText(errno);
      break;
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  close(descriptor);
  bytes.resize(got);
  return fault;
}

// Empty when a file read with a limit of expected bytes has exactly that size.
std::string CheckSize(size_t size, size_t expected, const std::string& kind) {
  if (size == expected) return {};
  const std::string sizeText = size > expected ? "more" : std::to_string(size);
  return sizeText + " bytes long where " + kind + " has " + std::to_string(expected);
}

void ApplySettings(engine::World& world, const SettingsRead& read) {
  const std::array<int32_t, settingsLines + 1>& v = read.values;
  engine::SimCounters& c = world.counters;
  c.cycleCount = v[1];
  world.randomState = static_cast<uint32_t>(v[2]);
  c.instructionCount = v[6];
  c.instructionBillions = v[7];
  c.lastSaveText = read.lastSaveText;
  // Narrower settings take the low bits of the stored number, flags are on for any non-zero.
  for (const engine::SettingEntry& setting : engine::SettingTable()) {
    if (setting.saveLine != 0) setting.store(world.settings, v[setting.saveLine]);
  }
}

}  // namespace

int16_t MinuteOfDay(const common::Clock& clock) {
  const common::ClockReading now = common::ReadClock(clock);
  return static_cast<int16_t>(now.hour * 60 + now.minute);
}

void StampLastSave(engine::World& world, const common::Clock& clock) {
  world.counters.lastSaveText = LastSaveTextOf(clock);
}

SaveResult SaveSystem(engine::World& world, const std::string& base, const common::Clock& clock, bool durable) {
  const std::string lastSaveText = LastSaveTextOf(clock);
  std::string contents[4] = {PoolFileBytes(world), CellFileBytes(world), SettingsFileBytes(world, lastSaveText)};
  contents[3] = CheckpointFileBytes(world, ChecksumsOf(contents[0], contents[1], contents[2]));
  const std::string names[4] = {base + ".sv1", base + ".sv2", base + ".sv3", base + ".svx"};

  // The checkpoint is renamed last. Should the program stop between the renames, the files in
  // place are then never a new checkpoint beside old save files; an old checkpoint beside new
  // files does not match their checksums, and a load takes the three files as they are.
  TemporaryFile files[4];
  for (int i = 0; i < 4; ++i) {
    const int error = WriteTemporaryFile(names[i], contents[i].data(), contents[i].size(), durable, files[i]);
    if (error != 0) {
      for (int j = 0; j < i; ++j) RemoveTemporaryFile(files[j]);
      return {false, "Cannot write " + names[i] + ": " + common::IoErrorText(error), error, names[i]};
    }
  }
  size_t failed = 0;
  if (const int error = RenameAllIntoPlace(files, 4, failed); error != 0)
    return {false, "Cannot replace " + names[failed] + ": " + common::IoErrorText(error), error, names[failed]};
  world.counters.lastSaveText = lastSaveText;
  return {};
}

LoadResult LoadSystem(engine::World& world, const std::string& base) {
  const std::string poolName = base + ".sv1";
  const std::string cellName = base + ".sv2";
  const std::string settingsName = base + ".sv3";
  if (IsMissing(poolName) || IsMissing(cellName) || IsMissing(settingsName))
    return {LoadOutcome::filesMissing, "Files missing! Press any key to continue...", {}};

  auto refuse = [](const std::string& name, const std::string& fault) {
    return LoadResult{LoadOutcome::refused, "Cannot load " + name + ": " + fault, {}};
  };
  std::string poolBytes, cellBytes, settingsBytes;
  std::string fault = ReadWholeFile(poolName, poolFileBytes, poolBytes);
  if (fault.empty()) fault = CheckSize(poolBytes.size(), poolFileBytes, "a pool file");
  if (!fault.empty()) return refuse(poolName, fault);

  fault = ReadWholeFile(cellName, cellFileBytes, cellBytes);
  if (fault.empty()) fault = CheckSize(cellBytes.size(), cellFileBytes, "a cell file");
  if (!fault.empty()) return refuse(cellName, fault);

  fault = ReadWholeFile(settingsName, settingsFileLimit, settingsBytes);
  if (fault.empty() && settingsBytes.size() > settingsFileLimit) fault = "too long for a settings file";
  SettingsRead settings;
  if (fault.empty()) fault = CheckSettings(settingsBytes, settings);
  if (!fault.empty()) return refuse(settingsName, fault);

  // A checkpoint beside the three files is used only when it belongs to them; one that is
  // damaged is refused even then, so that damage never passes silently for a plain load.
  const std::string checkpointName = base + ".svx";
  Checkpoint checkpoint;
  bool exact = false;
  LoadResult loaded;
  if (!IsMissing(checkpointName)) {
    std::string checkpointBytes;
    fault = ReadWholeFile(checkpointName, checkpointFileLimit, checkpointBytes);
    if (fault.empty() && checkpointBytes.size() > checkpointFileLimit) fault = "too long for a checkpoint file";
    if (fault.empty()) fault = DecodeCheckpoint(checkpointBytes, checkpoint);
    if (!fault.empty()) return refuse(checkpointName, fault);
    exact = checkpoint.belongsTo == ChecksumsOf(poolBytes, cellBytes, settingsBytes);
    if (exact) {
      loaded.savedSettings = checkpoint.leftOut;
    } else {
      loaded.message = checkpointName + " is not the checkpoint of " + poolName +
                       ", .sv2 and .sv3 (another save's, or "
                       "they were replaced since): loaded without it, recounting what they leave out, so the run will "
                       "not go on exactly as the saved one would have";
    }
  }

  // Everything has been checked; from here on nothing can fail.
  const auto* pool = reinterpret_cast<const uint8_t*>(poolBytes.data());
  for (int32_t i = 0; i < engine::poolBlockWords; ++i)
    world.pool[i] = static_cast<int16_t>(common::Get16(pool + 2 * i));
  world.poolChanges.all = true;

  engine::SimCounters& counters = world.counters;
  counters.highestSlot = 0;
  counters.memSpace = 0;
  counters.population = 0;
  const auto* cells = reinterpret_cast<const uint8_t*>(cellBytes.data());
  for (int slot = 1; slot <= engine::slotCount; ++slot) {
    const engine::Cell cell = engine::DecodeCell(cells + engine::cellRecordBytes * (slot - 1));
    world.cells[slot] = cell;
    if (cell.alive == 0) continue;
    counters.memSpace += cell.length + cell.daughterLength;
    counters.highestSlot = static_cast<int16_t>(slot);
    ++counters.population;
  }

  ApplySettings(world, settings);
  counters.allocStart = 0;
  // A load in the middle of a run (from the command keys) leaves the indexes behind the records.
  if (world.indexes.built) engine::RebuildIndexes(world);
  if (exact) {
    ApplyCheckpoint(world, checkpoint);
  } else {
    engine::BuildReaperQueue(world);
  }
  return loaded;
}

void TakeSavedSettings(engine::Settings& settings, const LeftOutSettings& saved) {
  if (!saved.geneBankName.empty()) settings.geneBankName = saved.geneBankName;
  settings.autoSavePeriod = saved.autoSavePeriod;
}

}  // namespace poolsim::genomes
