#include "engine/setting_names.h"

#include <cctype>
#include <cstdint>
#include <optional>

#include "common/text.h"

namespace poolsim::engine {
namespace {

using common::TextToInt;

struct NamedSetting {
  const char* name;
  enum Kind { i32, i16, u16, u8, flag } kind;
  void* (*field)(Settings&);
  // What the command line accepts: the stored width, and no sign where a negative number stands
  // for nothing but a large count once the engine reads it unsigned.
  int64_t least;
  int64_t most;
};

// Numbers keep their low bits, as the menu stores them: 300 for an 8-bit setting is 44.
void Store(const NamedSetting& setting, Settings& settings, int32_t value) {
  void* field = setting.field(settings);
  switch (setting.kind) {
    case NamedSetting::i32: *static_cast<int32_t*>(field) = value; break;
    case NamedSetting::i16: *static_cast<int16_t*>(field) = static_cast<int16_t>(value); break;
    case NamedSetting::u16: *static_cast<uint16_t*>(field) = static_cast<uint16_t>(value); break;
    case NamedSetting::u8: *static_cast<uint8_t*>(field) = static_cast<uint8_t>(value); break;
    case NamedSetting::flag: *static_cast<bool*>(field) = value != 0; break;
  }
}

#define POOLSIM_SETTING(fieldName, kind, least, most) \
  { #fieldName, NamedSetting::kind, [](Settings& s) -> void* { return &s.fieldName; }, least, most }
#define POOLSIM_SIZE_THRESHOLD(n) \
  { "sizeThreshold" #n, NamedSetting::i16, [](Settings& s) -> void* { return &s.sizeThreshold[n - 1]; }, 0, INT16_MAX }

const NamedSetting namedSettings[] = {
    POOLSIM_SETTING(reaperThreshold, i32, 0, INT32_MAX),
    POOLSIM_SETTING(errorRate, i16, 0, INT16_MAX),
    // Only the low 16 bits are the chance's count.
    POOLSIM_SETTING(rayRate, i32, 0, UINT16_MAX),
    POOLSIM_SETTING(searchRange, i16, 0, INT16_MAX),
    POOLSIM_SETTING(searchConstant, flag, 0, 1),
    POOLSIM_SETTING(writeRestrict, flag, 0, 1),
    POOLSIM_SETTING(slicer, u16, 0, UINT16_MAX),
    POOLSIM_SETTING(reapRange, u8, 0, UINT8_MAX),
    POOLSIM_SETTING(sliceAgerMax, u8, 0, UINT8_MAX),
    POOLSIM_SETTING(zeroLengthSpawnBonus, i16, INT16_MIN, INT16_MAX),
    POOLSIM_SETTING(badBirthBonus, i16, INT16_MIN, INT16_MAX),
    POOLSIM_SETTING(goodBirthBonus, i16, INT16_MIN, INT16_MAX),
    // Negative is meant: the age goes up instead of down.
    POOLSIM_SETTING(externCodeBonus, i16, INT16_MIN, INT16_MAX),
    POOLSIM_SETTING(banker, flag, 0, 1),
    POOLSIM_SETTING(autoSave, flag, 0, 1),
    POOLSIM_SETTING(autoSavePeriod, u8, 0, UINT8_MAX),
    POOLSIM_SETTING(autoUpdate, flag, 0, 1),
    POOLSIM_SETTING(colorMode, u8, 0, UINT8_MAX),
    POOLSIM_SIZE_THRESHOLD(1),
    POOLSIM_SIZE_THRESHOLD(2),
    POOLSIM_SIZE_THRESHOLD(3),
    POOLSIM_SIZE_THRESHOLD(4),
    POOLSIM_SIZE_THRESHOLD(5),
    POOLSIM_SIZE_THRESHOLD(6),
    POOLSIM_SIZE_THRESHOLD(7),
};

#undef POOLSIM_SETTING
#undef POOLSIM_SIZE_THRESHOLD

// The value of a decimal number with an optional sign, or of "$" and up to eight hexadecimal
// digits read as TextToInt reads them; nothing for any other text, blanks included.
std::optional<int64_t> StrictNumber(const std::string& text) {
  if (text.size() >= 2 && text[0] == '$') {
    if (text.size() > 9) return std::nullopt;
    uint32_t value = 0;
    for (size_t i = 1; i < text.size(); ++i) {
      const auto c = static_cast<unsigned char>(text[i]);
      if (!std::isxdigit(c)) return std::nullopt;
      value = value * 16 + static_cast<uint32_t>(std::isdigit(c) ? c - '0' : std::tolower(c) - 'a' + 10);
    }
    return static_cast<int32_t>(value);
  }
  size_t i = text.empty() || (text[0] != '-' && text[0] != '+') ? 0 : 1;
  // Eighteen digits cannot overflow the sum below, and no setting holds more than ten.
  if (i == text.size() || text.size() - i > 18) return std::nullopt;
  int64_t value = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    value = value * 10 + (text[i] - '0');
  }
  return text[0] == '-' ? -value : value;
}

int32_t Load(const NamedSetting& setting, const Settings& settings) {
  // The accessors hand out a writable field; this one only reads it.
  const void* field = setting.field(const_cast<Settings&>(settings));
  switch (setting.kind) {
    case NamedSetting::i32: return *static_cast<const int32_t*>(field);
    case NamedSetting::i16: return *static_cast<const int16_t*>(field);
    case NamedSetting::u16: return *static_cast<const uint16_t*>(field);
    case NamedSetting::u8: return *static_cast<const uint8_t*>(field);
    case NamedSetting::flag: return *static_cast<const bool*>(field) ? 1 : 0;
  }
  return 0;
}

}  // namespace

std::vector<std::pair<std::string, std::string>> SettingValues(const Settings& settings) {
  std::vector<std::pair<std::string, std::string>> values;
  for (const NamedSetting& setting : namedSettings) {
    values.emplace_back(setting.name, std::to_string(Load(setting, settings)));
  }
  values.emplace_back("geneBankName", settings.geneBankName);
  return values;
}

bool SetSettingByName(Settings& settings, const std::string& name, const std::string& value) {
  if (name == "geneBankName") {
    const std::string bankName = common::LeftPart(common::UpperText(common::TrimText(value)), 8);
    if (!bankName.empty()) settings.geneBankName = bankName;
    return true;
  }
  for (const NamedSetting& setting : namedSettings) {
    if (name == setting.name) {
      Store(setting, settings, TextToInt(value));
      return true;
    }
  }
  return false;
}

std::string SettingValueError(const std::string& name, const std::string& value) {
  for (const NamedSetting& setting : namedSettings) {
    if (name != setting.name) continue;
    const std::optional<int64_t> number = StrictNumber(value);
    if (number && *number >= setting.least && *number <= setting.most) return "";
    const std::string range = setting.kind == NamedSetting::flag
                                  ? "0 or 1"
                                  : "a whole number from " + std::to_string(setting.least) + " to " +
                                        std::to_string(setting.most);
    return name + " takes " + range + ", not \"" + value + "\"";
  }
  return "";
}

std::string SettingNames() {
  std::string names;
  for (const NamedSetting& setting : namedSettings) {
    names += setting.name;
    names += ' ';
  }
  return names + "geneBankName";
}

}  // namespace poolsim::engine
