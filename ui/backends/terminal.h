// The display on a character terminal, through ANSI escape codes.
//
// The backend holds the terminal while it lives (terminal_state.h: raw mode, the alternate screen,
// the terminal handed back however the program ends) and turns the screens into pictures of
// character cells (terminal_picture.h, terminal_graphics.h), sending only what changed, at most 30
// times a second. It reads the keys the terminal sends (terminal_keys.h) into the keyboard queue,
// and waits for them without a busy loop, a resize or a resume ending the wait to redraw.
#pragma once

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>

#include "ui/backend.h"
#include "ui/backends/terminal_keys.h"
#include "ui/backends/terminal_picture.h"
// SetInterruptStopsRun and StopSignal, for the program that runs the backend.
#include "ui/backends/terminal_state.h"

namespace poolsim::ui {

class TerminalBackend final : public Backend {
 public:
  // Takes over the terminal on standard input and output (TakeOverTerminal). Null with the reason
  // in `error` when it cannot.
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
  std::string out_;  // kept, so a present allocates nothing once warmed up
  bool cursorShown_ = false;
  bool deferred_ = false;      // a present was asked for and not yet sent
  bool outputBroken_ = false;  // the terminal refused output: stop sending
  bool inputEnded_ = false;
  bool hangUpRaised_ = false;  // the hang-up signal raised once the terminal is gone
  TerminalColours colours_ = ColoursOffered(std::getenv("COLORTERM"));
  KeyDecoder decoder_;
  std::chrono::steady_clock::time_point lastSend_{};
  std::chrono::steady_clock::time_point lastByte_{};
};

}  // namespace poolsim::ui
