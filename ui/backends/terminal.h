// The display on a character terminal, through ANSI escape codes.
//
// The backend takes the terminal over while it lives: keys arrive one at a time without echo
// (raw mode, but Ctrl-C still interrupts), and the picture goes to the alternate screen, so the
// shell's screen comes back untouched afterwards. The text screen is drawn cell for cell in the
// 16 colours with code page 437 shown as Unicode; the graphics screen is laid out in character
// cells (terminal_graphics.h), its texts as text and the pool map in half blocks. Only the cells
// that differ from the last picture sent go out, so a steady screen costs nothing to present.
//
// The terminal is handed back however the program ends: the destructor (at a normal end, and on
// the way out of a fatal error, which unwinds to main), std::exit should anything call it, and the
// signals that end a program (interrupt, termination, hang-up, quit, abort and the crash signals),
// after which the signal takes its normal course. Ctrl-Z
// hands it back too and takes it again on resuming. While the terminal is taken, what the program
// writes to standard output and error is held back and shown once the shell's screen is back, so
// no message is lost on the alternate screen or scribbled over the picture.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "ui/backend.h"
#include "ui/backends/terminal_keys.h"
#include "ui/framebuffer.h"
#include "ui/text_screen.h"

namespace poolsim::ui {

// One character cell as the terminal shows it.
struct TerminalCell {
  char32_t character = U' ';
  uint8_t foreground = 7;  // 0..15
  uint8_t background = 0;  // 0..15: the text screen uses 0..7, half blocks all 16
  bool operator==(const TerminalCell&) const = default;
};

// The whole terminal, row after row; sized to the terminal, never smaller than nothing.
struct TerminalPicture {
  int columns = 0;
  int rows = 0;
  std::vector<TerminalCell> cells;
};

// What the terminal was last told: where its cursor stands and which colours it writes in. Zero
// and -1 stand for not known, which the next output settles.
struct TerminalPen {
  int column = 0;  // from 1
  int row = 0;
  int foreground = -1;
  int background = -1;
};

constexpr int minimumColumns = 80;  // the text screen must fit whole
constexpr int minimumRows = 25;

// Blank cells in colour 7 on 0.
void ResizePicture(TerminalPicture& picture, int columns, int rows);
// The text screen at the top-left; the picture must hold 80x25.
void ComposeTextPicture(const TextScreen& text, TerminalPicture& picture);
// The request to enlarge a terminal smaller than 80x25, wrapped to its width.
void ComposeTooSmallPicture(TerminalPicture& picture);

// How the 16 colours are sent. The ANSI colours are the terminal's own shades of the same 16
// colours in another order; 24-bit colour gives the exact VGA shades.
enum class TerminalColours { ansi, trueColour };

// What the terminal offers, as its COLORTERM says ("truecolor" or "24bit": 24-bit colour).
TerminalColours ColoursOffered(const char* colorTerm);

// Marks every cell as unknown, so that the next changes send them all.
void ForgetPicture(TerminalPicture& shown);
// Appends the bytes that turn the terminal from `shown` into `wanted` (same size), sending only the
// cells that differ, and makes `shown` equal to `wanted`.
void AppendPictureChanges(const TerminalPicture& wanted, TerminalPicture& shown, TerminalPen& pen, std::string& out,
                          TerminalColours colours = TerminalColours::ansi);

// SIGINT and SIGTERM end the program by default once the terminal is back. A program that ends its
// run by itself on them turns this on: the backend's handler then only records the signal, which
// StopSignal reports, and every wait for a key gives up (InputEnded turns true), so the run loop
// can save, shut down and return normally, the destructor restoring the terminal.
void SetInterruptStopsRun(bool on);
// SIGINT or SIGTERM once one has arrived while SetInterruptStopsRun was on; else 0.
int StopSignal();

class TerminalBackend final : public Backend {
 public:
  // Takes over the terminal on standard input and output. Null with the reason in `error` when
  // either is not a terminal or the terminal refuses raw mode, or another backend holds it.
  static std::unique_ptr<TerminalBackend> Open(std::string& error);
  ~TerminalBackend() override;
  TerminalBackend(const TerminalBackend&) = delete;
  TerminalBackend& operator=(const TerminalBackend&) = delete;

  // At most 30 pictures a second go out; one asked for sooner is sent by the next Poll that is due,
  // or at once when the program waits for a key.
  void Present(const Screen& screen) override;
  void Poll(Screen& screen) override;
  bool WaitForInput(Screen& screen) override;
  void CollectTypedAhead(Screen& screen) override;
  bool InputEnded() const override;
  std::string InputEndedMessage() const override;
  std::chrono::microseconds PollInterval() const override;
  bool ShowsAtNextPoll() const override;

 private:
  TerminalBackend() = default;
  void Send(const Screen& screen);
  bool SendDue() const;
  // Moves what the terminal has sent into the queue, as far as it has room. False once the input
  // is gone for good.
  bool ReadKeys(Screen& screen);
  void Deliver(Screen& screen, const DecodedKeys& keys);

  TerminalPicture wanted_;
  TerminalPicture shown_;
  TerminalPen pen_;
  std::string out_;               // kept, so a present allocates nothing once warmed up
  bool cursorShown_ = false;
  bool deferred_ = false;         // a present was asked for and not yet sent
  bool outputBroken_ = false;     // the terminal refused output: stop sending
  bool inputEnded_ = false;
  bool hangUpRaised_ = false;  // the hang-up signal raised once the terminal is gone
  TerminalColours colours_ = ColoursOffered(std::getenv("COLORTERM"));
  KeyDecoder decoder_;
  std::chrono::steady_clock::time_point lastSend_{};
  std::chrono::steady_clock::time_point lastByte_{};
};

}  // namespace poolsim::ui
