// Between the program's thread and the web server's: every field under `mutex`. The program hands
// over pictures and figures and takes keys; it never waits for the server, only for the lock.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "ui/backends/web/web_figures.h"
#include "ui/backends/web/web_frames.h"

namespace poolsim::ui {

struct WebExchange {
  std::mutex mutex;
  std::condition_variable keysOrQuit;
  std::unique_ptr<WebPicture> pending = std::make_unique<WebPicture>();  // the latest presented
  bool pictureWaiting = false;                                         // pending is newer than the server's
  std::vector<FigureSample> samples;                                   // taken since the server last looked
  std::vector<LeadingGenotype> leading;
  bool leadingWaiting = false;
  std::vector<uint8_t> heldKeys;  // typed into pages, not yet handed to the program
  bool quit = false;              // a page's quit button was used
};

// Keys typed while the program does not ask for them; a PC's keyboard buffer was far smaller.
constexpr size_t webHeldKeysLimit = 1024;

}  // namespace poolsim::ui
