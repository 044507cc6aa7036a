// slicetab prints, for every genome length 1..4086, the instructions per cycle the slice rule
// gives, the length weight and the weight shared out per slice. The slice rule is the simulator's
// with a divisor of 5000, so within the table every length gets one instruction; the length
// weight exists only here: it climbs from 10 for tiny genomes to 19 around length 9..15 and falls
// back to a floor of 10 from length 32 on.
#include "tools/slicetab/slice_table.h"

#include "common/text.h"
#include "engine/cycle.h"

namespace poolsim::slicetab {

using common::IntToText;
using common::PadRight;
using common::UpperText;
using common::ZeroPad;

uint16_t SliceSize(int32_t length) {
  // The simulator's own formula, on the cell's 16-bit length.
  return engine::SliceOf(static_cast<uint16_t>(length), sliceDivisor);
}

int32_t LengthWeight(int32_t length) {
  int64_t weight = 20;
  if (length <= 8 && 2 * static_cast<int64_t>(length) < 20) weight = 2 * static_cast<int64_t>(length);
  const int64_t eighths = static_cast<int64_t>(static_cast<uint32_t>(length) >> 3);
  // 64 bits so that no length can overflow the square; the floor of 10 hides the difference.
  weight -= eighths * eighths;
  if (weight < 10) weight = 10;
  return static_cast<int32_t>(weight);
}

int32_t Share(int32_t weight, uint16_t slice) {
  if (slice > 255) return weight / static_cast<int32_t>(slice);
  return weight;
}

std::string SliceRow(int32_t length) {
  const uint16_t slice = SliceSize(length);
  const int32_t weight = LengthWeight(length);
  return ZeroPad(length, 4) + ": " + PadRight(IntToText(slice), 4) + PadRight(IntToText(weight), 5) +
         IntToText(Share(weight, slice));
}

void PrintSliceTable(std::istream& keys, std::ostream& out) {
  std::string key;
  for (int32_t length = 1; length <= lastLength && key != "Q"; ++length) {
    key.clear();
    out << SliceRow(length) << '\n';
    if (length % rowsPerPause == 0) {
      // The row must be visible before the pause waits for the operator.
      out.flush();
      char pressed = 0;
      if (keys.get(pressed)) key = UpperText(std::string(1, pressed));
    }
  }
  out.flush();
}

}  // namespace poolsim::slicetab
