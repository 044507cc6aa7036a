// The save and load prompts of the S and L keys, on the text screen. Each asks for a name until
// an empty entry aborts or the name followed by ".DAT" could be created (nothing is left behind
// by that test), does the save or load, and returns to a rebuilt graphics screen.
#pragma once

#include <string>

#include "engine/world.h"
#include "ui/ui_state.h"

namespace poolsim::ui {

// The base name a save is written under: the entry before its first ".", after its last "\" or
// ":", and after its last "/" as well, so that a typed name can never write outside the current
// directory.
std::string SaveBaseName(const std::string& entry);

// A name longer than 75 characters is asked for again. A save that cannot be written ends the
// program with the file and the error number.
void SavePrompt(engine::World& world, UiState& ui);
// The entry is used as typed. Missing files, or a save refused as damaged, are told on the text
// screen and wait for a key; the running system is then unchanged.
void LoadPrompt(engine::World& world, UiState& ui);

}  // namespace poolsim::ui
