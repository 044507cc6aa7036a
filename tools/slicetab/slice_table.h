// The per-length table of the slice rule and the length weight.
#pragma once

#include <cstdint>
#include <istream>
#include <ostream>
#include <string>

namespace poolsim::slicetab {

// The tool's own divisor; the simulator's slicer setting plays no part here.
constexpr uint16_t sliceDivisor = 5000;
constexpr int32_t lastLength = 4086;
constexpr int32_t rowsPerPause = 20;

uint16_t SliceSize(int32_t length);
int32_t LengthWeight(int32_t length);
int32_t Share(int32_t weight, uint16_t slice);
// One row without its line end, e.g. "0001: 1   10   10".
std::string SliceRow(int32_t length);

// Writes the rows to `out`, taking one byte from `keys` after every 20th row; Q or q ends the
// table there. At the end of `keys` the pauses go on as if another key had been pressed.
void PrintSliceTable(std::istream& keys, std::ostream& out);

}  // namespace poolsim::slicetab
