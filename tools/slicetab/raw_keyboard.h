// Single keystrokes from a terminal, without waiting for Enter.
#pragma once

namespace poolsim::slicetab {

// While it lives, the terminal on `fd` delivers each key as it is pressed, without echo. The
// previous settings come back when it is destroyed, and also when the program is ended by a
// signal (interrupt, quit, hang-up, termination). Does nothing when `fd` is no terminal.
class RawKeyboard {
 public:
  explicit RawKeyboard(int fd);
  ~RawKeyboard();
  RawKeyboard(const RawKeyboard&) = delete;
  RawKeyboard& operator=(const RawKeyboard&) = delete;

  bool active() const { return active_; }

 private:
  bool active_ = false;
};

}  // namespace poolsim::slicetab
