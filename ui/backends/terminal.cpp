#include "ui/backends/terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string_view>

#include "common/keyboard_queue.h"
#include "ui/backends/terminal_graphics.h"
#include "ui/code_page_437.h"
#include "ui/palette.h"
#include "ui/screen.h"

namespace poolsim::ui {
namespace {

// Alternate screen on, line wrap off (a character in the last column must not scroll the
// picture), cursor hidden. The first picture sent clears the screen.
constexpr char enterSequence[] = "\x1b[?1049h\x1b[?7l\x1b[?25l";
constexpr char leaveSequence[] = "\x1b[0m\x1b[?25h\x1b[?7h\x1b[?1049l";

constexpr auto minFrameInterval = std::chrono::microseconds(1'000'000 / 30);
// A lone ESC byte is the Esc key once this long has passed without the rest of a sequence; a
// terminal sends a sequence in one write, so only a very slow line would split one this long.
constexpr auto escTimeout = std::chrono::milliseconds(100);
constexpr auto pollInterval = std::chrono::microseconds(4000);
constexpr int largestSide = 2000;  // bounds the pictures whatever size the terminal claims

constexpr char32_t unknownCharacter = 0xFFFFFFFF;

// Standard output or error while the terminal is taken: what the program writes there would land
// on the alternate screen, in the middle of the picture, and vanish with it. It is kept in memory
// instead and written out once the shell's screen is back.
struct HeldStream {
  int fd;         // STDOUT_FILENO or STDERR_FILENO
  int held = -1;  // the stream goes here while the terminal is taken; -1: not held
  int real = -1;  // and back to this afterwards
};

// What the signal handlers need. A handler can reach only static storage, so the terminal's state
// lives here, once per process: there is only one terminal to take.
struct HeldTerminal {
  termios saved{};                  // the settings to give back
  termios raw{};                    // the settings while taken
  volatile sig_atomic_t taken = 0;  // raw mode and the alternate screen are on
  bool inUse = false;               // a TerminalBackend exists
  bool atExitInstalled = false;
  int screen = -1;                  // the terminal the pictures go to: standard output as found
  int wakeRead = -1;                // a byte arrives here from a handler, ending a wait
  int wakeWrite = -1;
  HeldStream output{STDOUT_FILENO};
  HeldStream errors{STDERR_FILENO};
};
HeldTerminal held;

volatile sig_atomic_t resizeSeen = 0;
volatile sig_atomic_t resumeSeen = 0;
volatile sig_atomic_t stopSignal = 0;
volatile sig_atomic_t interruptStopsRun = 0;

enum class Handling { end, stop, suspend, resume, resize };

struct HandledSignal {
  int number;
  Handling handling;
  struct sigaction previous;
  bool installed;
};
std::array<HandledSignal, 12> handledSignals{{
    {SIGINT, Handling::stop, {}, false},     {SIGTERM, Handling::stop, {}, false},
    {SIGHUP, Handling::end, {}, false},      {SIGQUIT, Handling::end, {}, false},
    {SIGABRT, Handling::end, {}, false},     {SIGSEGV, Handling::end, {}, false},
    {SIGBUS, Handling::end, {}, false},      {SIGFPE, Handling::end, {}, false},
    {SIGILL, Handling::end, {}, false},      {SIGTSTP, Handling::suspend, {}, false},
    {SIGCONT, Handling::resume, {}, false},  {SIGWINCH, Handling::resize, {}, false},
}};

// Everything from here to the handlers runs inside signal handlers too: system calls only.

void WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t written = write(fd, data, size);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    data += written;
    size -= static_cast<size_t>(written);
  }
}

void Wake() {
  if (held.wakeWrite < 0) return;
  const char byte = 1;
  [[maybe_unused]] const ssize_t ignored = write(held.wakeWrite, &byte, 1);
}

void Hold(const HeldStream& stream) {
  if (stream.held >= 0) dup2(stream.held, stream.fd);
}

// Puts the stream back and writes out what it was given meanwhile; the store starts afresh.
void Release(const HeldStream& stream) {
  if (stream.held < 0) return;
  dup2(stream.real, stream.fd);
  char buffer[1024];
  off_t offset = 0;
  for (;;) {
    const ssize_t got = pread(stream.held, buffer, sizeof buffer, offset);
    if (got <= 0) break;
    WriteAll(stream.fd, buffer, static_cast<size_t>(got));
    offset += got;
  }
  [[maybe_unused]] const int truncated = ftruncate(stream.held, 0);
  lseek(stream.held, 0, SEEK_SET);
}

bool TakeTerminal() {
  if (tcsetattr(STDIN_FILENO, TCSADRAIN, &held.raw) != 0) return false;
  Hold(held.output);
  Hold(held.errors);
  WriteAll(held.screen, enterSequence, sizeof enterSequence - 1);
  held.taken = 1;
  return true;
}

void GiveTerminalBack() {
  if (!held.taken) return;
  held.taken = 0;
  WriteAll(held.screen, leaveSequence, sizeof leaveSequence - 1);
  // Flushing drops keys typed but never read, so they do not spill into the shell.
  tcsetattr(STDIN_FILENO, TCSAFLUSH, &held.saved);
  Release(held.output);
  Release(held.errors);
}

// What the C and C++ streams buffer is written out before a stream changes hands, so it lands on
// the side it was written for and keeps its order. Not from a signal handler: not safe there.
void FlushStreams() {
  std::cout.flush();
  std::fflush(stdout);
  std::fflush(stderr);
}

void SetDisposition(int number, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  sigaction(number, &action, nullptr);
}

void RaiseUnblocked(int number) {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, number);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(number);
}

// Gives the terminal back, then lets the signal do what it would have done, so the parent sees the
// true cause of death.
void EndBySignal(int number) {
  GiveTerminalBack();
  SetDisposition(number, SIG_DFL);
  RaiseUnblocked(number);
}

void OnStop(int number) {
  // A second interrupt while the first is still being handled means the operator insists.
  if (!interruptStopsRun || stopSignal != 0) {
    EndBySignal(number);
    return;
  }
  const int savedErrno = errno;
  stopSignal = number;
  Wake();
  errno = savedErrno;
}

void OnSuspend(int number);

void OnResume(int /*number*/) {
  const int savedErrno = errno;
  // Stopped from outside while the terminal was ours: whoever ran meanwhile may have reset it.
  if (held.taken && TakeTerminal()) {
    resumeSeen = 1;
    Wake();
  }
  errno = savedErrno;
}

void OnSuspend(int number) {
  const int savedErrno = errno;
  const bool wasTaken = held.taken != 0;
  GiveTerminalBack();
  SetDisposition(number, SIG_DFL);
  RaiseUnblocked(number);  // the process stops here until it is continued
  SetDisposition(number, OnSuspend);
  if (wasTaken && TakeTerminal()) {
    resumeSeen = 1;
    Wake();
  }
  errno = savedErrno;
}

void OnResize(int /*number*/) {
  const int savedErrno = errno;
  resizeSeen = 1;
  Wake();
  errno = savedErrno;
}

void GiveTerminalBackAtExit() {
  FlushStreams();
  GiveTerminalBack();
}

void (*HandlerFor(Handling handling))(int) {
  switch (handling) {
    case Handling::end: return EndBySignal;
    case Handling::stop: return OnStop;
    case Handling::suspend: return OnSuspend;
    case Handling::resume: return OnResume;
    case Handling::resize: return OnResize;
  }
  return EndBySignal;
}

// Only signals left at their default are taken over: one the program's starter ignores stays
// ignored, and a handler someone else installed (a sanitizer's, say) stays in charge.
void InstallHandlers() {
  for (HandledSignal& handled : handledSignals) {
    handled.installed = false;
    if (sigaction(handled.number, nullptr, &handled.previous) != 0) continue;
    if ((handled.previous.sa_flags & SA_SIGINFO) != 0 || handled.previous.sa_handler != SIG_DFL) continue;
    SetDisposition(handled.number, HandlerFor(handled.handling));
    handled.installed = true;
  }
}

void RestoreHandlers() {
  for (HandledSignal& handled : handledSignals) {
    if (handled.installed) sigaction(handled.number, &handled.previous, nullptr);
    handled.installed = false;
  }
}

// Keeps the handlers out while the terminal changes hands in the normal course.
class SignalsBlocked {
 public:
  SignalsBlocked() {
    sigset_t set;
    sigemptyset(&set);
    for (const HandledSignal& handled : handledSignals) sigaddset(&set, handled.number);
    sigprocmask(SIG_BLOCK, &set, &before_);
  }
  ~SignalsBlocked() { sigprocmask(SIG_SETMASK, &before_, nullptr); }
  SignalsBlocked(const SignalsBlocked&) = delete;
  SignalsBlocked& operator=(const SignalsBlocked&) = delete;

 private:
  sigset_t before_;
};

void CloseIfOpen(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

void ReleaseResources() {
  CloseIfOpen(held.wakeRead);
  CloseIfOpen(held.wakeWrite);
  CloseIfOpen(held.screen);
  for (HeldStream* stream : {&held.output, &held.errors}) {
    CloseIfOpen(stream->held);
    CloseIfOpen(stream->real);
  }
}

// A stream is held only when it shows on the terminal; redirected to a file, it stays as it is.
// Without the memory to hold it, it is simply not held.
void PrepareHold(HeldStream& stream) {
  if (!isatty(stream.fd)) return;
  stream.held = memfd_create("poolsim-held-output", MFD_CLOEXEC);
  stream.real = fcntl(stream.fd, F_DUPFD_CLOEXEC, 3);
  if (stream.held < 0 || stream.real < 0) {
    CloseIfOpen(stream.held);
    CloseIfOpen(stream.real);
  }
}

void TerminalSize(int& columns, int& rows) {
  winsize size{};
  if (ioctl(held.screen, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0) {
    columns = std::min<int>(size.ws_col, largestSide);
    rows = std::min<int>(size.ws_row, largestSide);
  } else {
    columns = minimumColumns;
    rows = minimumRows;
  }
}

int QueueRoom(const common::KeyboardQueue& queue) {
  return 255 - static_cast<uint8_t>(queue.tail - queue.head);
}

void AppendNumber(std::string& out, int value) {
  char digits[12];
  const auto result = std::to_chars(digits, digits + sizeof digits, value);
  out.append(digits, result.ptr);
}

void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Letters, box drawing and blocks are one column wide everywhere. The PC's symbols (smileys, card
// suits, arrows) are drawn two wide by some terminals, so after one the cursor is placed afresh.
bool SurelyNarrow(char32_t c) { return c < 0x2000 || (c >= 0x2500 && c <= 0x259F); }

void AppendMove(std::string& out, int column, int row) {
  out += "\x1b[";
  AppendNumber(out, row);
  out += ';';
  AppendNumber(out, column);
  out += 'H';
}

// The ANSI colour that looks like each VGA colour: the two orders differ in blue and red (and
// cyan and brown, which ANSI calls yellow).
constexpr std::array<int, 16> ansiOfVga{0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};

// SGR 30-37 and 90-97 give the 16 foreground colours, 40-47 and 100-107 the backgrounds; 38;2 and
// 48;2 the exact shades.
void AppendColour(std::string& out, int colour, bool background, TerminalColours colours) {
  if (colours == TerminalColours::trueColour) {
    const Rgb& rgb = vgaPalette[static_cast<size_t>(colour & 15)];
    out += background ? "48;2;" : "38;2;";
    AppendNumber(out, rgb.red);
    out += ';';
    AppendNumber(out, rgb.green);
    out += ';';
    AppendNumber(out, rgb.blue);
    return;
  }
  const int ansi = ansiOfVga[static_cast<size_t>(colour & 15)];
  AppendNumber(out, (ansi < 8 ? 30 : 90 - 8) + ansi + (background ? 10 : 0));
}

void AppendColours(std::string& out, TerminalPen& pen, int foreground, int background, TerminalColours colours) {
  if (pen.foreground == foreground && pen.background == background) return;
  out += "\x1b[";
  if (pen.foreground != foreground) {
    AppendColour(out, foreground, false, colours);
    if (pen.background != background) out += ';';
  }
  if (pen.background != background) AppendColour(out, background, true, colours);
  out += 'm';
  pen.foreground = foreground;
  pen.background = background;
}

TerminalCell& PictureCell(TerminalPicture& picture, int column, int row) {
  return picture.cells[static_cast<size_t>(row) * static_cast<size_t>(picture.columns) + static_cast<size_t>(column)];
}

void Blank(TerminalPicture& picture) { std::fill(picture.cells.begin(), picture.cells.end(), TerminalCell{}); }

}  // namespace

void ResizePicture(TerminalPicture& picture, int columns, int rows) {
  picture.columns = std::max(columns, 0);
  picture.rows = std::max(rows, 0);
  picture.cells.assign(static_cast<size_t>(picture.columns) * static_cast<size_t>(picture.rows), TerminalCell{});
}

void ComposeTextPicture(const TextScreen& text, TerminalPicture& picture) {
  Blank(picture);
  for (int row = 1; row <= textRows; ++row) {
    for (int column = 1; column <= textColumns; ++column) {
      const TextCell& cell = CellAt(text, column, row);
      PictureCell(picture, column - 1, row - 1) = {Cp437ToUnicode(cell.character),
                                                   static_cast<uint8_t>(cell.foreground & 15u),
                                                   static_cast<uint8_t>(cell.background & 15u)};
    }
  }
}

void ComposeTooSmallPicture(TerminalPicture& picture) {
  Blank(picture);
  const std::string message = "This terminal has " + std::to_string(picture.columns) + " columns and " +
                              std::to_string(picture.rows) + " rows; poolsim needs at least " +
                              std::to_string(minimumColumns) + " columns and " + std::to_string(minimumRows) +
                              " rows. Please enlarge the terminal.";
  int column = 0;
  int row = 0;
  size_t at = 0;
  while (at < message.size() && row < picture.rows && picture.columns > 0) {
    const size_t end = std::min(message.find(' ', at), message.size());
    const int length = static_cast<int>(end - at);
    if (column > 0 && column + 1 + length > picture.columns) {
      column = 0;
      ++row;
      continue;
    }
    if (column > 0) ++column;
    for (size_t i = at; i < end && column < picture.columns; ++i) {
      PictureCell(picture, column++, row) = {static_cast<unsigned char>(message[i]), 15, 0};
    }
    at = end + 1;
  }
}

TerminalColours ColoursOffered(const char* colorTerm) {
  const std::string_view offered = colorTerm != nullptr ? colorTerm : "";
  return offered == "truecolor" || offered == "24bit" ? TerminalColours::trueColour : TerminalColours::ansi;
}

void ForgetPicture(TerminalPicture& shown) {
  for (TerminalCell& cell : shown.cells) cell.character = unknownCharacter;
}

void AppendPictureChanges(const TerminalPicture& wanted, TerminalPicture& shown, TerminalPen& pen, std::string& out,
                          TerminalColours colours) {
  if (shown.columns != wanted.columns || shown.rows != wanted.rows) {
    ResizePicture(shown, wanted.columns, wanted.rows);
    ForgetPicture(shown);
  }
  for (int row = 0; row < wanted.rows; ++row) {
    for (int column = 0; column < wanted.columns; ++column) {
      const size_t index = static_cast<size_t>(row) * static_cast<size_t>(wanted.columns) + static_cast<size_t>(column);
      const TerminalCell& cell = wanted.cells[index];
      if (shown.cells[index] == cell) continue;
      if (pen.row != row + 1 || pen.column != column + 1) AppendMove(out, column + 1, row + 1);
      AppendColours(out, pen, cell.foreground, cell.background, colours);
      AppendUtf8(out, cell.character);
      shown.cells[index] = cell;
      pen.row = row + 1;
      pen.column = SurelyNarrow(cell.character) && column + 1 < wanted.columns ? column + 2 : 0;
    }
  }
}

void SetInterruptStopsRun(bool on) { interruptStopsRun = on ? 1 : 0; }

int StopSignal() { return stopSignal; }

std::unique_ptr<TerminalBackend> TerminalBackend::Open(std::string& error) {
  if (held.inUse) {
    error = "the terminal is already in use";
    return nullptr;
  }
  if (!isatty(STDIN_FILENO)) {
    error = "standard input is not a terminal";
    return nullptr;
  }
  if (!isatty(STDOUT_FILENO)) {
    error = "standard output is not a terminal";
    return nullptr;
  }
  if (tcgetattr(STDIN_FILENO, &held.saved) != 0) {
    error = std::string("cannot read the terminal's settings: ") + std::strerror(errno);
    return nullptr;
  }
  // Keys one at a time, unechoed, bytes as typed (CR stays CR, Ctrl-S and Ctrl-Q are keys); the
  // interrupt keys keep their signals and output processing stays.
  held.raw = held.saved;
  held.raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO | IEXTEN));
  held.raw.c_iflag &= static_cast<tcflag_t>(~(ICRNL | INLCR | IGNCR | IXON | ISTRIP));
  // read() waits for one byte: the program polls before it reads. A terminal whose reads return
  // nothing at once would read as end-of-file to a shell that gets it back before this program
  // has restored it (Ctrl-Z on a job whose wrapping shell stops first).
  held.raw.c_cc[VMIN] = 1;
  held.raw.c_cc[VTIME] = 0;

  int wake[2];
  if (pipe2(wake, O_NONBLOCK | O_CLOEXEC) != 0) {
    error = std::string("cannot create a pipe: ") + std::strerror(errno);
    return nullptr;
  }
  held.wakeRead = wake[0];
  held.wakeWrite = wake[1];
  held.screen = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
  if (held.screen < 0) {
    error = std::string("cannot duplicate standard output: ") + std::strerror(errno);
    ReleaseResources();
    return nullptr;
  }
  PrepareHold(held.output);
  PrepareHold(held.errors);
  // What start-up printed belongs on the shell's screen, not the alternate one.
  FlushStreams();
  if (!held.atExitInstalled && std::atexit(GiveTerminalBackAtExit) == 0) held.atExitInstalled = true;

  {
    SignalsBlocked blocked;
    stopSignal = 0;
    resizeSeen = 0;
    resumeSeen = 0;
    InstallHandlers();
    if (!TakeTerminal()) {
      error = std::string("cannot switch the terminal to raw mode: ") + std::strerror(errno);
      RestoreHandlers();
      ReleaseResources();
      return nullptr;
    }
  }
  held.inUse = true;
  return std::unique_ptr<TerminalBackend>(new TerminalBackend());
}

TerminalBackend::~TerminalBackend() {
  FlushStreams();
  {
    SignalsBlocked blocked;
    GiveTerminalBack();
    RestoreHandlers();
  }
  ReleaseResources();
  held.inUse = false;
}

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
  if (!held.taken || outputBroken_) return;

  bool redrawAll = false;
  if (resumeSeen) {
    resumeSeen = 0;
    redrawAll = true;
    cursorShown_ = false;  // taking the terminal hid it
  }
  if (resizeSeen || wanted_.columns == 0) {
    resizeSeen = 0;
    int columns = 0;
    int rows = 0;
    TerminalSize(columns, rows);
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
  if (redrawAll) {
    // Cleared in black, not the terminal's own background, since every cell is then painted.
    out_ += "\x1b[0;37;40m\x1b[2J";
    pen_ = {};  // the colours that cleared it are the terminal's, not necessarily the VGA shades
    ForgetPicture(shown_);
  }
  AppendPictureChanges(wanted_, shown_, pen_, out_, colours_);

  // The text screen shows its cursor where the next character goes, as the PC does.
  const TextScreen& text = screen.text;
  // After the window's last column the cursor waits there for the next character to wrap.
  const int cursorColumn = std::min(text.window.x1 + text.cursorColumn - 1, text.window.x2);
  const int cursorRow = text.window.y1 + text.cursorRow - 1;
  const bool showCursor = fits && !screen.graphicsShown && cursorColumn >= 1 && cursorColumn <= textColumns &&
                          cursorRow >= 1 && cursorRow <= textRows;
  if (showCursor) {
    if (pen_.column != cursorColumn || pen_.row != cursorRow) {
      AppendMove(out_, cursorColumn, cursorRow);
      pen_.column = cursorColumn;
      pen_.row = cursorRow;
    }
    if (!cursorShown_) out_ += "\x1b[?25h";
  } else if (cursorShown_) {
    out_ += "\x1b[?25l";
  }
  cursorShown_ = showCursor;

  size_t sent = 0;
  while (sent < out_.size()) {
    const ssize_t written = write(held.screen, out_.data() + sent, out_.size() - sent);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      outputBroken_ = true;
      return;
    }
    sent += static_cast<size_t>(written);
  }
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

bool TerminalBackend::ShowsAtNextPoll() const { return (deferred_ && SendDue()) || resizeSeen || resumeSeen; }

void TerminalBackend::Poll(Screen& screen) {
  if (ShowsAtNextPoll()) Send(screen);
  ReadKeys(screen);
}

bool TerminalBackend::WaitForInput(Screen& screen) {
  for (;;) {
    if (deferred_ || resizeSeen || resumeSeen) Send(screen);
    ReadKeys(screen);
    if (common::KeyWaiting(screen.keys)) return true;
    if (inputEnded_ || stopSignal != 0) return false;

    int timeoutMs = -1;
    if (DecoderWaiting(decoder_)) {
      const auto left = escTimeout - (std::chrono::steady_clock::now() - lastByte_);
      timeoutMs = std::max(1, static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(left).count()));
    }
    std::array<pollfd, 2> ready{{{STDIN_FILENO, POLLIN, 0}, {held.wakeRead, POLLIN, 0}}};
    const int count = poll(ready.data(), ready.size(), timeoutMs);
    if (count < 0 && errno != EINTR) {
      inputEnded_ = true;
      return false;
    }
    if (count <= 0) continue;
    if ((ready[1].revents & POLLIN) != 0) {
      std::array<char, 64> drained;
      while (read(held.wakeRead, drained.data(), drained.size()) > 0) {
      }
    }
    if (ready[0].revents != 0) {
      // Readable yet nothing to read: the terminal has hung up.
      if (!ReadKeys(screen) && !common::KeyWaiting(screen.keys)) inputEnded_ = true;
    }
  }
}

void TerminalBackend::CollectTypedAhead(Screen& screen) { ReadKeys(screen); }

bool TerminalBackend::InputEnded() const { return inputEnded_ || stopSignal != 0; }

std::string TerminalBackend::InputEndedMessage() const {
  if (stopSignal != 0) return std::string("the run was stopped by a signal (") + strsignal(stopSignal) + ")";
  return "the terminal has closed";
}

std::chrono::microseconds TerminalBackend::PollInterval() const { return pollInterval; }

}  // namespace poolsim::ui
