#include "engine/setting_names.h"

#include <cctype>
#include <cstdint>
#include <optional>

#include <type_traits>

#include "common/json_writer.h"
#include "common/text.h"

namespace poolsim::engine {
namespace {

using common::TextToInt;

constexpr int16_t bankNameLength = 8;

template <typename Field>
constexpr int FieldWidthBits() {
  using Value = std::remove_cvref_t<Field>;
  return std::is_same_v<Value, bool> ? 1 : static_cast<int>(sizeof(Value) * 8);
}

// The assignment's conversion stores the setting's width: numbers keep their low bits, as the
// menu and a load store them (300 for an 8-bit setting is 44), and a flag is on for any non-zero.
#define POOLSIM_SETTING(name, field, least, most, saveLine)                                                          \
  {                                                                                                                  \
    name, [](const Settings& s) -> int32_t { return s.field; }, [](Settings& s, int32_t value) { s.field = value; }, \
        least, most, saveLine, FieldWidthBits<decltype(Settings{}.field)>()                                          \
  }

// The order is that of --help and of the run summary.
const SettingEntry settingTable[] = {
    POOLSIM_SETTING("reaperThreshold", reaperThreshold, 0, INT32_MAX, 3),
    POOLSIM_SETTING("errorRate", errorRate, 0, INT16_MAX, 4),
    // Only the low 16 bits are the chance's count.
    POOLSIM_SETTING("rayRate", rayRate, 0, UINT16_MAX, 5),
    POOLSIM_SETTING("searchRange", searchRange, 0, INT16_MAX, 16),
    POOLSIM_SETTING("searchConstant", searchConstant, 0, 1, 15),
    POOLSIM_SETTING("writeRestrict", writeRestrict, 0, 1, 17),
    POOLSIM_SETTING("slicer", slicer, 0, UINT16_MAX, 11),
    POOLSIM_SETTING("reapRange", reapRange, 0, UINT8_MAX, 12),
    POOLSIM_SETTING("sliceAgerMax", sliceAgerMax, 0, UINT8_MAX, 14),
    POOLSIM_SETTING("zeroLengthSpawnBonus", zeroLengthSpawnBonus, INT16_MIN, INT16_MAX, 26),
    POOLSIM_SETTING("badBirthBonus", badBirthBonus, INT16_MIN, INT16_MAX, 27),
    POOLSIM_SETTING("goodBirthBonus", goodBirthBonus, INT16_MIN, INT16_MAX, 28),
    // Negative is meant: the age goes up instead of down.
    POOLSIM_SETTING("externCodeBonus", externCodeBonus, INT16_MIN, INT16_MAX, 29),
    POOLSIM_SETTING("banker", banker, 0, 1, 8),
    POOLSIM_SETTING("autoSave", autoSave, 0, 1, 10),
    POOLSIM_SETTING("autoSavePeriod", autoSavePeriod, 0, UINT8_MAX, 0),
    POOLSIM_SETTING("autoUpdate", autoUpdate, 0, 1, 9),
    POOLSIM_SETTING("colorMode", colorMode, 0, UINT8_MAX, 18),
    POOLSIM_SETTING("sizeThreshold1", sizeThreshold[0], 0, INT16_MAX, 19),
    POOLSIM_SETTING("sizeThreshold2", sizeThreshold[1], 0, INT16_MAX, 20),
    POOLSIM_SETTING("sizeThreshold3", sizeThreshold[2], 0, INT16_MAX, 21),
    POOLSIM_SETTING("sizeThreshold4", sizeThreshold[3], 0, INT16_MAX, 22),
    POOLSIM_SETTING("sizeThreshold5", sizeThreshold[4], 0, INT16_MAX, 23),
    POOLSIM_SETTING("sizeThreshold6", sizeThreshold[5], 0, INT16_MAX, 24),
    POOLSIM_SETTING("sizeThreshold7", sizeThreshold[6], 0, INT16_MAX, 25),
};

#undef POOLSIM_SETTING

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

// No setting of numbers is limited to 0 and 1.
bool IsFlag(const SettingEntry& setting) { return setting.least == 0 && setting.most == 1; }

}  // namespace

std::span<const SettingEntry> SettingTable() { return settingTable; }

std::vector<std::pair<std::string, std::string>> SettingValues(const Settings& settings) {
  std::vector<std::pair<std::string, std::string>> values;
  for (const SettingEntry& setting : settingTable) {
    values.emplace_back(setting.name, std::to_string(setting.read(settings)));
  }
  values.emplace_back("geneBankName", settings.geneBankName);
  return values;
}

std::string BankNameError(const std::string& value) {
  const std::string name = common::UpperText(common::TrimText(value));
  const auto plain = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); };
  bool allowed = !name.empty() && name.size() <= static_cast<size_t>(bankNameLength) && plain(name[0]);
  for (const char c : name) allowed = allowed && (plain(c) || c == '_' || c == '-');
  if (allowed) return "";
  return "geneBankName takes 1 to 8 letters, digits, \"_\" or \"-\" beginning with a letter or digit (a "
         "directory beside the run, not a path), not \"" +
         value + "\"";
}

bool SetSettingByName(Settings& settings, const std::string& name, const std::string& value) {
  if (name == "geneBankName") {
    const std::string bankName = common::LeftPart(common::UpperText(common::TrimText(value)), bankNameLength);
    if (BankNameError(bankName).empty()) settings.geneBankName = bankName;
    return true;
  }
  for (const SettingEntry& setting : settingTable) {
    if (name == setting.name) {
      setting.store(settings, TextToInt(value));
      return true;
    }
  }
  return false;
}

std::string SettingValueError(const std::string& name, const std::string& value) {
  if (name == "geneBankName") return BankNameError(value);
  for (const SettingEntry& setting : settingTable) {
    if (name != setting.name) continue;
    const std::optional<int64_t> number = StrictNumber(value);
    if (number && *number >= setting.least && *number <= setting.most) return "";
    const std::string range = IsFlag(setting) ? "0 or 1"
                                              : "a whole number from " + std::to_string(setting.least) + " to " +
                                                    std::to_string(setting.most);
    return name + " takes " + range + ", not \"" + value + "\"";
  }
  return "";
}

std::string SettingNames() {
  std::string names;
  for (const SettingEntry& setting : settingTable) {
    names += setting.name;
    names += ' ';
  }
  return names + "geneBankName";
}

std::string SettingTableJson() {
  const Settings defaults;
  common::JsonWriter json;
  json.BeginObject().Name("settings").BeginArray();
  for (const SettingEntry& setting : settingTable) {
    json.BeginObject().Name("name").String(setting.name);
    json.Name("kind").String(IsFlag(setting) ? "flag" : "integer");
    json.Name("widthBits").Integer(setting.widthBits);
    json.Name("least").Integer(setting.least).Name("most").Integer(setting.most);
    json.Name("default").Integer(setting.read(defaults));
    json.Name("saveLine");
    if (setting.saveLine > 0) {
      json.Integer(setting.saveLine);
    } else {
      json.Null();
    }
    json.EndObject();
  }
  // Never saved in the .sv3 (the .svx carries it); what BankNameError takes.
  json.BeginObject().Name("name").String("geneBankName").Name("kind").String("text");
  json.Name("maxLength").Integer(bankNameLength);
  json.Name("default").String(defaults.geneBankName).Name("saveLine").Null().EndObject();
  json.EndArray().EndObject();
  return json.Text();
}

}  // namespace poolsim::engine
