#include <utility>

#include <gtest/gtest.h>

#include "engine/setting_names.h"

namespace poolsim::engine {
namespace {

// A true result says only that the name is known: "abc" is accepted for searchRange and stores 0.
TEST(SetSettingByName, StoresInTheSettingsWidth) {
  Settings settings;
  struct Case {
    const char* name;
    const char* value;
  };
  for (const Case c : {Case{"reapRange", "300"}, Case{"autoSavePeriod", "-1"}, Case{"errorRate", "70000"},
                       Case{"reaperThreshold", "$FFFFFFFF"}, Case{"slicer", "-1"}, Case{"banker", "2"},
                       Case{"writeRestrict", "0"}, Case{"sizeThreshold3", "80"}, Case{"searchRange", "abc"}}) {
    EXPECT_TRUE(SetSettingByName(settings, c.name, c.value)) << c.name;
  }
  // Only the low 8 bits stay: 300 - 256 = 44.
  EXPECT_EQ(settings.reapRange, 44);
  EXPECT_EQ(settings.autoSavePeriod, 255);
  EXPECT_EQ(settings.errorRate, 4464);  // 70000 - 65536
  // The $ marks hexadecimal, and 32 set bits read as -1 in a signed field.
  EXPECT_EQ(settings.reaperThreshold, -1);
  EXPECT_EQ(settings.slicer, 65535);
  EXPECT_TRUE(settings.banker);
  EXPECT_FALSE(settings.writeRestrict);
  // The names count from 1, the array from 0.
  EXPECT_EQ(settings.sizeThreshold[2], 80);
  EXPECT_EQ(settings.searchRange, 0);  // not a number
}

TEST(SetSettingByName, BankNameIsTrimmedUpperCasedAndCut) {
  Settings settings;
  EXPECT_TRUE(SetSettingByName(settings, "geneBankName", "  mybank"));
  EXPECT_EQ(settings.geneBankName, "MYBANK");
  EXPECT_TRUE(SetSettingByName(settings, "geneBankName", "verylongname"));
  EXPECT_EQ(settings.geneBankName, "VERYLONG");
  EXPECT_TRUE(SetSettingByName(settings, "geneBankName", "   "));
  EXPECT_EQ(settings.geneBankName, "VERYLONG");
  // Cut to 8, "../../X" is still a path: the bank stays where it was.
  for (const char* path : {"../../X", "/TMP/QQ", "..", "a/b", "BANK\\X"}) {
    EXPECT_TRUE(SetSettingByName(settings, "geneBankName", path));
    EXPECT_EQ(settings.geneBankName, "VERYLONG") << path;
  }
}

TEST(BankNameError, TakesPlainDirectoryNamesOfUpToEightCharacters) {
  const std::pair<const char*, bool> cases[] = {
      {"BANK", true},     {"bank", true},       {" b1 ", true},  {"RUN_2-A", true}, {"12345678", true},
      {"", false},        {"   ", false},       {".", false},    {"..", false},     {"../../X", false},
      {"/TMP/QQ", false}, {"A/B", false},       {"A\\B", false}, {"-BANK", false},  {"_BANK", false},
      {"BANK.1", false},  {"123456789", false}, {"A B", false},  {"B\x01", false},  {"BÄNK", false},
  };
  for (const auto& [value, taken] : cases) {
    const std::string error = BankNameError(value);
    EXPECT_EQ(error.empty(), taken) << value << ": " << error;
    if (!taken) {
      EXPECT_EQ(error.rfind("geneBankName takes", 0), 0u) << error;
    }
  }
}

// Names are case-sensitive, and the size thresholds run from 1 to 7, so 0 and 8 fall just outside.
TEST(SetSettingByName, RefusesUnknownNamesAndChangesNothing) {
  Settings settings;
  for (const char* name : {"", "reaper", "ErrorRate", "sizeThreshold0", "sizeThreshold8", "cycleCount"}) {
    EXPECT_FALSE(SetSettingByName(settings, name, "1")) << name;
  }
  Settings defaults;
  EXPECT_EQ(settings.errorRate, defaults.errorRate);
  EXPECT_EQ(settings.reaperThreshold, defaults.reaperThreshold);
}

TEST(SettingValueError, TakesNumbersOfTheSettingsWidthAndSign) {
  struct Case {
    const char* name;
    const char* value;
    bool taken;
  };
  const Case cases[] = {
      {"errorRate", "2500", true},
      {"errorRate", "32767", true},
      {"errorRate", "0", true},
      {"errorRate", "+7", true},
      {"errorRate", "$10", true},
      {"errorRate", "abc", false},
      {"errorRate", "-5", false},
      {"errorRate", "65536", false},
      {"errorRate", "32768", false},
      {"errorRate", "", false},
      {"errorRate", " 5", false},
      {"errorRate", "5x", false},
      {"errorRate", "-", false},
      {"errorRate", "$", false},
      {"errorRate", "$FFFFFFFF", false},
      {"errorRate", "99999999999999999999999", false},
      {"reaperThreshold", "2147483647", true},
      {"reaperThreshold", "2147483648", false},
      {"rayRate", "65535", true},
      {"rayRate", "65536", false},
      {"slicer", "65535", true},
      {"slicer", "-1", false},
      {"reapRange", "255", true},
      {"reapRange", "256", false},
      {"goodBirthBonus", "-32768", true},
      {"goodBirthBonus", "-32769", false},
      {"externCodeBonus", "-3", true},
      {"banker", "1", true},
      {"banker", "0", true},
      {"banker", "2", false},
      {"writeRestrict", "-1", false},
      {"sizeThreshold7", "80", true},
      {"sizeThreshold7", "-80", false},
      {"geneBankName", "anything", true},
      {"geneBankName", "anything2", false},
      {"geneBankName", "../../X", false},
  };
  for (const Case& c : cases) {
    const std::string error = SettingValueError(c.name, c.value);
    EXPECT_EQ(error.empty(), c.taken) << c.name << "=" << c.value << ": " << error;
    if (!c.taken) {
      EXPECT_EQ(error.rfind(c.name, 0), 0u) << "the message names the setting: " << error;
    }
  }
  EXPECT_EQ(SettingValueError("errorRate", "-5"), "errorRate takes a whole number from 0 to 32767, not \"-5\"");
  EXPECT_EQ(SettingValueError("banker", "2"), "banker takes 0 or 1, not \"2\"");
}

}  // namespace
}  // namespace poolsim::engine
