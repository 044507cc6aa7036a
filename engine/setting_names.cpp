#include "engine/setting_names.h"

#include <cstdint>

#include "common/text.h"

namespace poolsim::engine {
namespace {

using common::TextToInt;

struct NamedSetting {
  const char* name;
  enum Kind { i32, i16, u16, u8, flag } kind;
  void* (*field)(Settings&);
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

#define POOLSIM_SETTING(fieldName, kind) \
  { #fieldName, NamedSetting::kind, [](Settings& s) -> void* { return &s.fieldName; } }
#define POOLSIM_SIZE_THRESHOLD(n) \
  { "sizeThreshold" #n, NamedSetting::i16, [](Settings& s) -> void* { return &s.sizeThreshold[n - 1]; } }

const NamedSetting namedSettings[] = {
    POOLSIM_SETTING(reaperThreshold, i32),   POOLSIM_SETTING(errorRate, i16),
    POOLSIM_SETTING(rayRate, i32),           POOLSIM_SETTING(searchRange, i16),
    POOLSIM_SETTING(searchConstant, flag),   POOLSIM_SETTING(writeRestrict, flag),
    POOLSIM_SETTING(slicer, u16),            POOLSIM_SETTING(reapRange, u8),
    POOLSIM_SETTING(sliceAgerMax, u8),       POOLSIM_SETTING(zeroLengthSpawnBonus, i16),
    POOLSIM_SETTING(badBirthBonus, i16),     POOLSIM_SETTING(goodBirthBonus, i16),
    POOLSIM_SETTING(externCodeBonus, i16),   POOLSIM_SETTING(banker, flag),
    POOLSIM_SETTING(autoSave, flag),         POOLSIM_SETTING(autoSavePeriod, u8),
    POOLSIM_SETTING(autoUpdate, flag),       POOLSIM_SETTING(colorMode, u8),
    POOLSIM_SIZE_THRESHOLD(1),               POOLSIM_SIZE_THRESHOLD(2),
    POOLSIM_SIZE_THRESHOLD(3),               POOLSIM_SIZE_THRESHOLD(4),
    POOLSIM_SIZE_THRESHOLD(5),               POOLSIM_SIZE_THRESHOLD(6),
    POOLSIM_SIZE_THRESHOLD(7),
};

#undef POOLSIM_SETTING
#undef POOLSIM_SIZE_THRESHOLD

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

std::string SettingNames() {
  std::string names;
  for (const NamedSetting& setting : namedSettings) {
    names += setting.name;
    names += ' ';
  }
  return names + "geneBankName";
}

}  // namespace poolsim::engine
