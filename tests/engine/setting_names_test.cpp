/*
 * Checks that a setting given as text is found by its exact name, converted and stored in the
 * width of its field, and that an unknown name is refused.
 */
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

// Eight characters are kept. A value of blanks alone still returns true but leaves the earlier
// name standing.
TEST(SetSettingByName, BankNameIsTrimmedUpperCasedAndCut) {
  Settings settings;
  EXPECT_TRUE(SetSettingByName(settings, "geneBankName", "  mybank"));
  EXPECT_EQ(settings.geneBankName, "MYBANK");
  EXPECT_TRUE(SetSettingByName(settings, "geneBankName", "verylongname"));
  EXPECT_EQ(settings.geneBankName, "VERYLONG");
  EXPECT_TRUE(SetSettingByName(settings, "geneBankName", "   "));
  EXPECT_EQ(settings.geneBankName, "VERYLONG");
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

}  // namespace
}  // namespace poolsim::engine
