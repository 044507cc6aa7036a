// The display that shows nothing: both screens live in memory only, and the keys come from a key
// script (ui/key_script.h). It is the reference backend, the one the tests and --display=none use.
//
// A step is taken only when the program asks for a key (tests for one or waits for one) and every
// key of the steps before has been read, so a shot or text step records the screen after all keys
// before it have been handled. An `at N` step holds back the steps after it until the run's
// cycleCount reaches N; it is checked at every key test. Once the script is used up no key ever
// comes again: a wait for any key returns at once, a prompt ends the run (see ReadKey).
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "ui/backend.h"
#include "ui/key_script.h"

namespace poolsim::ui {

class HeadlessBackend final : public Backend {
 public:
  // cycleCount: the run's counter that `at` steps wait for; it must outlive the backend. Null
  // reads as 0. Without a script (no --keys) no key ever comes.
  explicit HeadlessBackend(KeyScript script = {}, const int32_t* cycleCount = nullptr);

  void Present(const Screen& screen) override;
  void Poll(Screen& screen) override;
  bool WaitForInput(Screen& screen) override;
  void CollectTypedAhead(Screen& screen) override;
  bool InputEnded() const override;
  std::string InputEndedMessage() const override;
  std::chrono::microseconds PollInterval() const override;
  bool NoKeyThisCycle() const override;

 private:
  // Takes steps while the queue is empty, up to the next keys delivered or the next `at` that
  // must wait. A shot or text that cannot be written ends the run as an input/output error does.
  void TakeSteps(Screen& screen);
  int32_t CycleCount() const { return cycleCount_ != nullptr ? *cycleCount_ : 0; }

  KeyScript script_;
  const int32_t* cycleCount_;
  size_t nextStep_ = 0;
  size_t codesDelivered_ = 0;  // of the current keys step: a long text fills the queue in parts
};

}  // namespace poolsim::ui
