// SIGINT and SIGTERM end the run as the Q key does: at the end of the cycle under way, so that
// --save still saves and the display shuts down as usual. A second one ends the program at once.
#pragma once

namespace poolsim::app {

// Call once the display is open. The terminal display handles both signals itself, since it must
// give the terminal back before a second one ends the program; it is asked to record the first
// one instead of ending. For the other displays the handlers here do the same, where the signal
// is still at its default: a signal the program was started with ignored stays ignored.
void CatchInterrupts();

// SIGINT or SIGTERM once one has arrived; else 0.
int InterruptSignal();

}  // namespace poolsim::app
