// The pool viewer: the whole pool on the text screen, 23 words a page, each line coloured by the
// cell that owns its address.
#pragma once

#include <cstdint>

#include "engine/world.h"
#include "ui/screen.h"

namespace poolsim::ui {

// Lists from firstAddress, kept to 0..31977, until Q; changes nothing in the world. Leaves the text screen cleared in light grey on
// black and the keyboard empty.
void PoolViewer(const engine::World& world, Screen& screen, int16_t firstAddress);

}  // namespace poolsim::ui
