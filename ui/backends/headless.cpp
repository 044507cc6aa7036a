#include "ui/backends/headless.h"

#include <utility>

#include "common/io_error.h"
#include "common/keyboard_queue.h"
#include "ui/screen.h"
#include "ui/screen_files.h"

namespace poolsim::ui {
namespace {

// One slot stays free to tell full from empty: with head 0 and tail 255, tail + 1 wraps to 0 and
// the queue is full at 255 codes.
bool QueueFull(const common::KeyboardQueue& queue) { return static_cast<uint8_t>(queue.tail + 1) == queue.head; }

}  // namespace

HeadlessBackend::HeadlessBackend(KeyScript script, const int32_t* cycleCount)
    : script_(std::move(script)), cycleCount_(cycleCount) {}

void HeadlessBackend::Present(const Screen& /*screen*/) {}

void HeadlessBackend::Poll(Screen& screen) { TakeSteps(screen); }

bool HeadlessBackend::WaitForInput(Screen& screen) {
  TakeSteps(screen);
  return common::KeyWaiting(screen.keys);
}

// The script only delivers keys when asked, so nothing is ever held back beside the queue.
void HeadlessBackend::CollectTypedAhead(Screen& /*screen*/) {}

// Turns true once the last codes are queued, possibly before they are read.
bool HeadlessBackend::InputEnded() const { return nextStep_ >= script_.steps.size(); }

std::string HeadlessBackend::InputEndedMessage() const {
  const std::string name = script_.fileName.empty() ? "no key script was given" : "the key script " + script_.fileName;
  if (InputEnded()) return script_.fileName.empty() ? name : name + " is used up";
  const KeyScriptStep& step = script_.steps[nextStep_];
  return name + " waits at line " + std::to_string(step.line) + " for cycle " + std::to_string(step.cycle) + " (now " +
         std::to_string(CycleCount()) + ")";
}

std::chrono::microseconds HeadlessBackend::PollInterval() const { return std::chrono::microseconds(0); }

// Looks at the script alone, not at codes still queued.
bool HeadlessBackend::NoKeyThisCycle() const {
  if (InputEnded()) return true;
  const KeyScriptStep& step = script_.steps[nextStep_];
  return step.kind == KeyStep::at && CycleCount() < step.cycle;
}

void HeadlessBackend::TakeSteps(Screen& screen) {
  while (nextStep_ < script_.steps.size() && !common::KeyWaiting(screen.keys)) {
    const KeyScriptStep& step = script_.steps[nextStep_];
    switch (step.kind) {
      case KeyStep::at:
        if (CycleCount() < step.cycle) return;
        break;
      case KeyStep::keys:
        while (codesDelivered_ < step.codes.size() && !QueueFull(screen.keys)) {
          common::PushKey(screen.keys, step.codes[codesDelivered_++]);
        }
        if (codesDelivered_ < step.codes.size()) return;
        codesDelivered_ = 0;
        ++nextStep_;
        return;
      case KeyStep::shot:
        if (const int error = WriteShownScreenPng(screen, step.fileName); error != 0) {
          common::RaiseIoError(step.fileName, error);
        }
        break;
      case KeyStep::text:
        if (const int error = WriteTextScreenFile(screen.text, step.fileName); error != 0) {
          common::RaiseIoError(step.fileName, error);
        }
        break;
    }
    ++nextStep_;
  }
}

}  // namespace poolsim::ui
