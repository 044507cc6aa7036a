// The genotype viewer: one banked genotype's header beside a scrollable listing of its genome,
// with a key that injects the genotype into the pool as a new live cell.
#pragma once

#include <string>

#include "engine/world.h"
#include "ui/screen.h"

namespace poolsim::ui {

// name: four digits and three letters, as 0020AAA (small letters are taken as capitals). Returns
// at once, drawing nothing, when the name is not of that form, its length is above 4096 or the
// genotype cannot be read; otherwise runs until Q and leaves the text screen cleared in light
// grey on black and the keyboard empty. The graphics screen must be closed: an injection draws
// nothing.
void GenotypeViewer(engine::World& world, Screen& screen, const std::string& name);

}  // namespace poolsim::ui
