// The table of the settings: every numeric setting once, with the name the command line's --set,
// the run summary and the settings menu address it by, the numbers --set accepts and its line in
// the saved settings file. What reads or stores settings by name, or saves and loads them, goes
// through this table, so that a setting added here is known to all of them at once.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "engine/world.h"

namespace poolsim::engine {

struct SettingEntry {
  const char* name;                   // the field's name; sizeThreshold1..7 for the seven bounds
  int32_t (*read)(const Settings&);   // the value, flags as 1 or 0
  void (*store)(Settings&, int32_t);  // keeps the low bits of the field's width; flags: non-zero is on
  // What the command line accepts: the stored width, and no sign where a negative number stands
  // for nothing but a large count once the engine reads it unsigned. Flags take 0 and 1.
  int64_t least;
  int64_t most;
  int saveLine;  // its line in the .sv3 file; 0: not saved (autoSavePeriod)
  int widthBits;  // of the field the engine keeps it in; 1 for a flag
};

// geneBankName, the one setting of text, is not in it: it is never saved, and
// SetSettingByName stores it its own way.
std::span<const SettingEntry> SettingTable();

// Stores value in the named setting: numbers go through TextToInt and the setting's width, flags
// take 0/1 (any non-zero number is on), geneBankName is trimmed, upper-cased and cut to 8
// characters (an empty value, or one BankNameError refuses once cut, leaves it as it was). False
// for a name that is no setting.
[[nodiscard]] bool SetSettingByName(Settings& settings, const std::string& name, const std::string& value);

// Why the command line refuses value for the named setting: not a number (decimal, or "$" and
// hexadecimal digits), or outside the setting's width and sign, or for geneBankName what
// BankNameError says; empty when it is taken, and for a name that is no setting. The menu stores
// whatever number is typed, as it always has.
std::string SettingValueError(const std::string& name, const std::string& value);

// Why value cannot be the gene bank's name once trimmed and upper-cased; empty when it can. The bank
// is a directory beside the run, so its name must stay a plain directory name there: 1 to 8
// letters, digits, "_" and "-", beginning with a letter or digit (so never "", ".", ".." or a
// path). The menu cuts what is typed to 8 characters before asking; the command line refuses more.
std::string BankNameError(const std::string& value);

// Every setting under the name SetSettingByName takes, with its value as decimal text (flags 0 or
// 1), geneBankName last with its text.
std::vector<std::pair<std::string, std::string>> SettingValues(const Settings& settings);

// The names SetSettingByName accepts, for messages and --help.
std::string SettingNames();

// Every setting as one JSON object {"settings": [...]}, in the order of the table, geneBankName
// last: name, kind ("integer", "flag" or "text"), widthBits, least and most (what --set takes),
// default, saveLine (null when not saved), and for the text its maxLength. Programs that set
// settings by name (the Python package) read this instead of keeping a copy of the table.
std::string SettingTableJson();

}  // namespace poolsim::engine
