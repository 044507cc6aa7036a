// The terminal itself while the terminal backend holds it.
//
// Taking it puts it in raw mode (keys one at a time without echo, but Ctrl-C still interrupts)
// and on the alternate screen, so the shell's screen comes back untouched afterwards. It is handed
// back however the program ends: by HandBackTerminal (at a normal end, and on the way out of a
// fatal error, which unwinds to main), at std::exit should anything call it, and on the signals
// that end a program (interrupt, termination, hang-up, quit, abort and the crash signals), after
// which the signal takes its normal course. Ctrl-Z hands it back too and takes it again on
// resuming. While it is taken, what the program writes to standard output and error is held back
// and shown once the shell's screen is back, so no message is lost on the alternate screen or
// scribbled over the picture.
//
// A signal handler can reach only static storage, so this state is the process's, once: there is
// only one terminal to take.
#pragma once

#include <string>

namespace poolsim::ui {

// Takes over the terminal on standard input and output. False with the reason in `error` when
// either is not a terminal, the terminal refuses raw mode, or it is already taken.
[[nodiscard]] bool TakeOverTerminal(std::string& error);
// Gives it back as it was found, and the signals to their handlers of before.
void HandBackTerminal();

// False while Ctrl-Z or an ending signal has handed it back: nothing may be sent then.
bool TerminalTaken();
// Writes the bytes to the terminal in full; false when it refuses them.
[[nodiscard]] bool WriteToTerminal(const std::string& bytes);
// The terminal's size in character cells; false when it does not tell.
[[nodiscard]] bool TerminalSize(int& columns, int& rows);

// True once after each resize (SIGWINCH) of the terminal.
bool TakeResize();
// True once after the terminal was taken back on resuming: whatever it showed is gone.
bool TakeResume();
// Either is waiting to be taken.
bool ResizeOrResumePending();

// Readable once a signal wants a wait for keys to end (a resize, a resume, a stop); DrainWakeUps
// empties it again.
int WakeDescriptor();
void DrainWakeUps();

// SIGINT and SIGTERM end the program by default once the terminal is back. A program that ends its
// run by itself on them turns this on: the handler then only records the signal, which StopSignal
// reports, and every wait for a key gives up (the backend's InputEnded turns true), so the run loop
// can save, shut down and return normally, handing the terminal back on its way.
void SetInterruptStopsRun(bool on);
// SIGINT or SIGTERM once one has arrived while SetInterruptStopsRun was on; else 0.
int StopSignal();

}  // namespace poolsim::ui
