// Settings addressed by their names, as the command line's --set does.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "engine/world.h"

namespace poolsim::engine {

// Stores value in the named setting: numbers go through TextToInt and the setting's width, flags
// take 0/1 (any non-zero number is on), geneBankName is trimmed, upper-cased and cut to 8
// characters (an empty value leaves it as it was). False for a name that is no setting.
[[nodiscard]] bool SetSettingByName(Settings& settings, const std::string& name, const std::string& value);

// Why the command line refuses value for the named setting: not a number (decimal, or "$" and
// hexadecimal digits), or outside the setting's width and sign; empty when it is taken, and for a
// name that is no setting or takes text. The menu stores whatever is typed, as it always has.
std::string SettingValueError(const std::string& name, const std::string& value);

// Every setting under the name SetSettingByName takes, with its value as decimal text (flags 0 or
// 1), geneBankName last with its text.
std::vector<std::pair<std::string, std::string>> SettingValues(const Settings& settings);

// The names SetSettingByName accepts, for messages and --help.
std::string SettingNames();

}  // namespace poolsim::engine
