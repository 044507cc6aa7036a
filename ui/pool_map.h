// The pool map: all 32000 pool words as 2x2-pixel blocks in the upper right of the graphics screen,
// 250 columns by 128 rows, coloured by the cell that holds each word and black where none does.
// The map shows ownership, never pool contents, and keeps nothing but the colours it shows: DrawCell
// and EraseCell colour single cells as the engine grants, divides and kills, and the screen rebuild
// repaints every live cell. Nothing is drawn, and nothing queued, unless both screenShown and
// graphicsActive are set. The colours reach the framebuffer through the screen's MapLayer, when
// a picture is needed (ui/map_layer.h).
#pragma once

#include <cstdint>

#include "engine/world.h"
#include "ui/map_layer.h"
#include "ui/ui_state.h"

namespace poolsim::ui {

// The cell's genome (ends in the bright or yellow end colour), then its daughter area in grey.
void DrawCell(const engine::World& world, UiState& ui, uint16_t slot);
// Blacks out part 0 (genome and daughter area), 1 (genome only) or 2 (daughter area only) as the
// record names them; a free slot's stale record is erased just the same.
void EraseCell(const engine::World& world, UiState& ui, uint16_t slot, uint16_t part);

// Makes the engine draw through DrawCell and EraseCell on ui.
void InstallPoolMapHooks(engine::World& world, UiState& ui);

}  // namespace poolsim::ui
