#include "ui/backends/terminal.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>

#include "common/keyboard_queue.h"
#include "ui/backends/terminal_graphics.h"
#include "ui/backends/terminal_state.h"
#include "ui/screen.h"

namespace poolsim::ui {
namespace {

constexpr auto minFrameInterval = std::chrono::microseconds(1'000'000 / 30);
// A lone ESC byte is the Esc key once this long has passed without the rest of a sequence; a
// terminal sends a sequence in one write, so only a very slow line would split one this long.
constexpr auto escTimeout = std::chrono::milliseconds(100);
constexpr auto pollInterval = std::chrono::microseconds(4000);
constexpr int largestSide = 2000;  // bounds the pictures whatever size the terminal claims

int QueueRoom(const common::KeyboardQueue& queue) { return 255 - static_cast<uint8_t>(queue.tail - queue.head); }

}  // namespace

std::unique_ptr<TerminalBackend> TerminalBackend::Open(std::string& error) {
  if (!TakeOverTerminal(error)) return nullptr;
  return std::unique_ptr<TerminalBackend>(new TerminalBackend());
}

TerminalBackend::~TerminalBackend() { HandBackTerminal(); }

bool TerminalBackend::SendDue() const { return std::chrono::steady_clock::now() - lastSend_ >= minFrameInterval; }

void TerminalBackend::Present(const Screen& screen) {
  if (!SendDue()) {
    deferred_ = true;
    return;
  }
  Send(screen);
}

void TerminalBackend::Send(const Screen& screen) {
  deferred_ = false;
  lastSend_ = std::chrono::steady_clock::now();
  if (!TerminalTaken() || outputBroken_) return;

  bool redrawAll = false;
  if (TakeResume()) {
    redrawAll = true;
    cursorShown_ = false;  // taking the terminal hid it
  }
  if (TakeResize() || wanted_.columns == 0) {
    int columns = minimumColumns;
    int rows = minimumRows;
    if (TerminalSize(columns, rows)) {
      columns = std::min(columns, largestSide);
      rows = std::min(rows, largestSide);
    }
    if (columns != wanted_.columns || rows != wanted_.rows) {
      ResizePicture(wanted_, columns, rows);
      redrawAll = true;
    }
  }

  const bool fits = wanted_.columns >= minimumColumns && wanted_.rows >= minimumRows;
  if (!fits) {
    ComposeTooSmallPicture(wanted_);
  } else if (screen.graphicsShown) {
    ComposeGraphicsPicture(screen.framebuffer, screen.statusLine, wanted_);
  } else {
    ComposeTextPicture(screen.text, wanted_);
  }

  out_.clear();
  if (redrawAll) AppendClearScreen(shown_, pen_, out_);
  AppendPictureChanges(wanted_, shown_, pen_, out_, colours_);
  AppendTextCursor(screen.text, fits && !screen.graphicsShown, pen_, cursorShown_, out_);
  if (!WriteToTerminal(out_)) outputBroken_ = true;
}

void TerminalBackend::Deliver(Screen& screen, const DecodedKeys& keys) {
  // An extended key goes in whole or not at all, or its scan code would later read as a key.
  if (keys.count == 0 || QueueRoom(screen.keys) < keys.count) return;
  for (int i = 0; i < keys.count; ++i) common::PushKey(screen.keys, keys.codes[static_cast<size_t>(i)]);
}

bool TerminalBackend::ReadKeys(Screen& screen) {
  bool anyByte = false;
  const auto now = std::chrono::steady_clock::now();
  // Bytes stay with the terminal while the queue is full; two codes at most come of one byte.
  for (int room = QueueRoom(screen.keys); room >= 2; room = QueueRoom(screen.keys)) {
    std::array<uint8_t, 64> bytes;
    const size_t wanted = std::min(bytes.size(), static_cast<size_t>(room / 2));
    pollfd input{STDIN_FILENO, POLLIN, 0};
    if (poll(&input, 1, 0) <= 0 || (input.revents & POLLIN) == 0) {
      if ((input.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) inputEnded_ = true;
      break;
    }
    const ssize_t got = read(STDIN_FILENO, bytes.data(), wanted);
    // A terminal that says a byte is ready and then gives none has hung up.
    if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR)) inputEnded_ = true;
    if (got <= 0) break;
    anyByte = true;
    lastByte_ = now;
    for (ssize_t i = 0; i < got; ++i) Deliver(screen, DecodeKeyByte(decoder_, bytes[static_cast<size_t>(i)]));
    if (static_cast<size_t>(got) < wanted) break;
  }
  if (DecoderWaiting(decoder_) && now - lastByte_ >= escTimeout) Deliver(screen, DecodeTimeout(decoder_));
  // A hung-up terminal ends the program as the hang-up signal does, also where that signal never
  // comes (no controlling terminal, a job the kernel does not tell): a run nobody can see or stop
  // would otherwise go on for ever. Where the starter ignores hang-ups (nohup), the run goes on.
  if (inputEnded_ && !hangUpRaised_) {
    hangUpRaised_ = true;
    raise(SIGHUP);
  }
  return anyByte;
}

bool TerminalBackend::ShowsAtNextPoll() const { return (deferred_ && SendDue()) || ResizeOrResumePending(); }

void TerminalBackend::Poll(Screen& screen) {
  if (ShowsAtNextPoll()) Send(screen);
  ReadKeys(screen);
}

bool TerminalBackend::WaitForInput(Screen& screen) {
  for (;;) {
    if (deferred_ || ResizeOrResumePending()) Send(screen);
    ReadKeys(screen);
    if (common::KeyWaiting(screen.keys)) return true;
    if (inputEnded_ || StopSignal() != 0) return false;

    int timeoutMs = -1;
    if (DecoderWaiting(decoder_)) {
      const auto left = escTimeout - (std::chrono::steady_clock::now() - lastByte_);
      timeoutMs = std::max(1, static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(left).count()));
    }
    std::array<pollfd, 2> ready{{{STDIN_FILENO, POLLIN, 0}, {WakeDescriptor(), POLLIN, 0}}};
    const int count = poll(ready.data(), ready.size(), timeoutMs);
    if (count < 0 && errno != EINTR) {
      inputEnded_ = true;
      return false;
    }
    if (count <= 0) continue;
    if ((ready[1].revents & POLLIN) != 0) DrainWakeUps();
    if (ready[0].revents != 0) {
      // Readable yet nothing to read: the terminal has hung up.
      if (!ReadKeys(screen) && !common::KeyWaiting(screen.keys)) inputEnded_ = true;
    }
  }
}

void TerminalBackend::CollectTypedAhead(Screen& screen) { ReadKeys(screen); }

bool TerminalBackend::InputEnded() const { return inputEnded_ || StopSignal() != 0; }

std::string TerminalBackend::InputEndedMessage() const {
  if (const int signal = StopSignal(); signal != 0) {
    return std::string("the run was stopped by a signal (") + strsignal(signal) + ")";
  }
  return "the terminal has closed";
}

std::chrono::microseconds TerminalBackend::PollInterval() const { return pollInterval; }

}  // namespace poolsim::ui
