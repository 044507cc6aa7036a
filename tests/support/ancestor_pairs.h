// The ancestor pairs that tests start runs from. The figures that tests hold whole runs to (cycle
// counts, traces, CRCs, banks, fixtures found in a bank, what the screens show at a cycle) were
// taken from the one-ended pair, which data/ shipped before the two-ended host and its parasite and
// which is kept as a set; they start from it, so that what data/ ships can change without them.
// Tests of what data/ ships start from data/.
#pragma once

#include <filesystem>

namespace poolsim::testing {

inline const std::filesystem::path shippedPair = std::filesystem::path(POOLSIM_SOURCE_DIR) / "data";
inline const std::filesystem::path oneEndedPair = shippedPair / "ancestors" / "one-ended-pair";

}  // namespace poolsim::testing
