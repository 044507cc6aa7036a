#include "ui/backends/sdl/window_backend.h"

#include <SDL.h>
#include <sched.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "common/keyboard_queue.h"
#include "ui/backends/held_keys.h"
#include "ui/backends/sdl/window_keys.h"
#include "ui/framebuffer.h"
#include "ui/palette.h"
#include "ui/screen.h"
#include "ui/screen_files.h"
#include "ui/text_screen.h"

namespace poolsim::ui {
namespace {

using SteadyClock = std::chrono::steady_clock;

constexpr int glyphWidth = 8;
// The program picks keys up at most this often while it runs; below a frame, so typing feels
// immediate, and far above the time of a slice, so the key test stays a comparison in memory.
constexpr auto pollInterval = std::chrono::milliseconds(2);
// However often the program presents, the window is drawn at most 60 times a second.
constexpr auto frameInterval = std::chrono::microseconds(1'000'000 / 60);
// With a processor of its own the display thread draws beside the simulation and costs it next to
// nothing. Sharing the only one, drawing a frame takes the simulation's time (a software renderer
// on a virtual X server needs several milliseconds), so new pictures may then take at most one
// part in this many of the time: fewer frames, not a slower run.
constexpr int sharedProcessorDrawShare = 20;
// Half a blink of the text cursor, about the rate of a VGA card's.
constexpr auto cursorPhase = std::chrono::milliseconds(250);
// Keys typed while the program does not ask for them; a PC's keyboard buffer was far smaller.
constexpr size_t heldKeysLimit = 1024;
constexpr uint8_t keyQuit = 'Q';

// What the window shows: one palette index a pixel (the text screen already turned into glyphs),
// and the text cursor, which the display thread blinks on its own.
struct Picture {
  std::array<uint8_t, static_cast<size_t>(screenWidth) * screenHeight> pixels{};
  bool cursorShown = false;
  int cursorX = 0;  // the cursor's underline, in picture pixels
  int cursorY = 0;
  int cursorWidth = 0;
  int cursorHeight = 0;
  uint8_t cursorColor = 7;
  std::string title = "poolsim";  // the run's status line, when it has one
};

bool SamePicture(const Picture& a, const Picture& b) {
  return a.cursorShown == b.cursorShown && a.cursorX == b.cursorX && a.cursorY == b.cursorY &&
         a.cursorColor == b.cursorColor && a.pixels == b.pixels;
}

// The text screen as the window shows it: centred, with the cursor as an underline in the
// colour of the character under it.
void RenderTextInto(const Screen& screen, Picture& picture) {
  const TextPicture text = RenderTextScreen(screen.text, screen.textFont);
  picture.pixels.fill(0);
  const int shownWidth = std::min(text.width, screenWidth);
  const int shownHeight = std::min(text.height, screenHeight);
  const int left = (screenWidth - shownWidth) / 2;
  const int top = (screenHeight - shownHeight) / 2;
  for (int y = 0; y < shownHeight; ++y) {
    std::memcpy(&picture.pixels[static_cast<size_t>(top + y) * screenWidth + static_cast<size_t>(left)],
                &text.pixels[static_cast<size_t>(y) * static_cast<size_t>(text.width)],
                static_cast<size_t>(shownWidth));
  }
  const TextScreen& grid = screen.text;
  const int column = grid.window.x1 + grid.cursorColumn - 1;
  const int row = grid.window.y1 + grid.cursorRow - 1;
  const int cellHeight = text.height / textRows;
  picture.cursorShown = column >= 1 && column <= textColumns && row >= 1 && row <= textRows && cellHeight >= 4;
  if (!picture.cursorShown) return;
  picture.cursorX = left + (column - 1) * glyphWidth;
  picture.cursorY = top + (row - 1) * cellHeight + cellHeight - 3;
  picture.cursorWidth = glyphWidth;
  picture.cursorHeight = 2;
  picture.cursorColor = CellAt(grid, column, row).foreground & 15;
}

// The processors this process may run on, which a taskset or a container may make fewer than the
// machine has.
int ProcessorsAvailable() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) return CPU_COUNT(&set);
  return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

bool EnvironmentSet(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != 0;
}

// The video drivers that show a window on the operator's desktop, as SDL's list; empty when the
// operator chose one (SDL_VIDEODRIVER) or there is no desktop. Left to itself SDL would fall back
// to drawing off screen, and the run would go on in a window nobody can see.
std::string DesktopVideoDrivers() {
  if (EnvironmentSet("SDL_VIDEODRIVER")) return "";
  std::string drivers;
  if (EnvironmentSet("DISPLAY")) drivers = "x11";
  if (EnvironmentSet("WAYLAND_DISPLAY")) drivers += drivers.empty() ? "wayland" : ",wayland";
  return drivers;
}

// Between the program's thread and the display thread; every field under `mutex`.
struct Exchange {
  std::mutex mutex;
  std::condition_variable keysOrClose;
  std::vector<uint8_t> heldKeys;                                   // translated, not yet handed over
  bool closed = false;                                             // the window's close button was used
  bool stop = false;                                               // the backend is going away
  std::unique_ptr<Picture> pending = std::make_unique<Picture>();  // the latest presented
  bool pictureWaiting = false;                                     // pending is newer than the window
  bool wakeSent = false;                                           // a wake-up event is on its way
  bool programWaiting = false;                                     // the program waits for a key
};

struct Opened {
  WindowFailure failure = WindowFailure::none;
  std::string reason;
  uint32_t wakeEvent = 0;
};

// Everything that touches SDL. Runs on the display thread from start to end, since SDL wants its
// window, its events and its renderer on the thread that started the video system.
class DisplayThread {
 public:
  explicit DisplayThread(Exchange& exchange)
      : exchange_(exchange), drawShare_(ProcessorsAvailable() > 1 ? 1 : sharedProcessorDrawShare) {
    for (size_t i = 0; i < palette_.size(); ++i) {
      const Rgb& c = vgaPalette[i];
      palette_[i] = 0xFF000000u | (uint32_t{c.red} << 16) | (uint32_t{c.green} << 8) | uint32_t{c.blue};
    }
  }

  void Run(std::promise<Opened> opened) {
#if defined(__SANITIZE_ADDRESS__)
    // The system's display libraries (D-Bus, the GL driver) keep what they allocate until the
    // process ends, and the GL driver is unloaded before exit; nothing this thread allocates is
    // ours to leak-check.
    __lsan_disable();
#endif
    Opened result = Open();
    const bool ok = result.failure == WindowFailure::none;
    opened.set_value(std::move(result));
    if (ok) Loop();
    Close();
  }

 private:
  Opened Open() {
    // The program handles its own signals; SDL's handlers would turn Ctrl+C into a closed window.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // A simulation left running for hours must not keep the screen saver away.
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
    if (const std::string drivers = DesktopVideoDrivers(); !drivers.empty()) {
      SDL_SetHint(SDL_HINT_VIDEODRIVER, drivers.c_str());
    } else if (!EnvironmentSet("SDL_VIDEODRIVER")) {
      return {WindowFailure::driver, "no desktop to open a window on (neither DISPLAY nor WAYLAND_DISPLAY is set)", 0};
    }
    if (SDL_Init(SDL_INIT_VIDEO) != 0) return {WindowFailure::driver, SDL_GetError(), 0};
    videoStarted_ = true;

    const uint32_t wakeEvent = SDL_RegisterEvents(1);
    if (wakeEvent == static_cast<uint32_t>(-1)) return {WindowFailure::window, SDL_GetError(), 0};

    SDL_Rect usable{0, 0, screenWidth, screenHeight};
    if (SDL_GetDisplayUsableBounds(0, &usable) != 0) {
      SDL_DisplayMode mode;
      if (SDL_GetDesktopDisplayMode(0, &mode) == 0) usable = SDL_Rect{0, 0, mode.w, mode.h};
    }
    int factor = std::max(1, std::min(usable.w / screenWidth, usable.h / screenHeight));
    window_ = SDL_CreateWindow("poolsim", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, screenWidth * factor,
                               screenHeight * factor, SDL_WINDOW_RESIZABLE);
    if (window_ == nullptr) return {WindowFailure::window, SDL_GetError(), 0};
    // The desktop's frame comes on top of the picture; a factor that leaves no room for it is
    // one too many.
    int top = 0, left = 0, bottom = 0, right = 0;
    if (SDL_GetWindowBordersSize(window_, &top, &left, &bottom, &right) == 0) {
      const int wanted = factor;
      while (factor > 1 &&
             (screenHeight * factor + top + bottom > usable.h || screenWidth * factor + left + right > usable.w)) {
        --factor;
      }
      if (factor != wanted) SDL_SetWindowSize(window_, screenWidth * factor, screenHeight * factor);
    }
    SDL_SetWindowMinimumSize(window_, screenWidth, screenHeight);

    // No vertical sync: the display thread must never hold a key back for a frame.
    renderer_ = SDL_CreateRenderer(window_, -1, 0);
    if (renderer_ == nullptr) renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
    if (renderer_ == nullptr) return {WindowFailure::window, SDL_GetError(), 0};
    SDL_RenderSetLogicalSize(renderer_, screenWidth, screenHeight);
    SDL_RenderSetIntegerScale(renderer_, SDL_TRUE);
    texture_ =
        SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, screenWidth, screenHeight);
    if (texture_ == nullptr) return {WindowFailure::window, SDL_GetError(), 0};
    SDL_StartTextInput();
    Upload(*shown_);
    Draw();
    return {WindowFailure::none, "", wakeEvent};
  }

  void Close() {
    if (texture_ != nullptr) SDL_DestroyTexture(texture_);
    if (renderer_ != nullptr) SDL_DestroyRenderer(renderer_);
    if (window_ != nullptr) SDL_DestroyWindow(window_);
    if (videoStarted_) SDL_Quit();
  }

  void Loop() {
    SteadyClock::time_point nextFrame = SteadyClock::now();  // the earliest a new picture is drawn
    SteadyClock::time_point nextBlink = nextFrame + cursorPhase;
    bool pictureWaiting = false;
    for (;;) {
      const SteadyClock::time_point now = SteadyClock::now();
      SteadyClock::time_point deadline = SteadyClock::time_point::max();
      if (pictureWaiting) deadline = nextFrame;
      if (shown_->cursorShown) deadline = std::min(deadline, nextBlink);
      int timeoutMs = -1;
      if (deadline != SteadyClock::time_point::max()) {
        const auto wait = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
        timeoutMs = static_cast<int>(std::clamp<int64_t>(wait, 0, 1000));
      }
      SDL_Event event;
      if (SDL_WaitEventTimeout(&event, timeoutMs) != 0) {
        Handle(event);
        while (SDL_PollEvent(&event) != 0) Handle(event);
        HandOverTyped();
      }

      bool programWaiting = false;
      {
        std::lock_guard lock(exchange_.mutex);
        if (exchange_.stop) return;
        if (exchange_.pictureWaiting) pictureWaiting = true;
        programWaiting = exchange_.programWaiting;
      }
      bool redraw = exposed_;
      bool newPicture = false;
      // While the program waits for a key, drawing takes nothing from it: the picture it waits
      // over is shown at once.
      if (pictureWaiting && (programWaiting || SteadyClock::now() >= nextFrame)) {
        {
          std::lock_guard lock(exchange_.mutex);
          std::swap(exchange_.pending, taken_);
          exchange_.pictureWaiting = false;
          exchange_.wakeSent = false;
        }
        pictureWaiting = false;
        if (taken_->title != shownTitle_) {
          shownTitle_ = taken_->title;
          SDL_SetWindowTitle(window_, shownTitle_.c_str());
        }
        newPicture = !SamePicture(*taken_, *shown_);
        if (newPicture) {
          std::swap(taken_, shown_);
          cursorOn_ = true;
          nextBlink = SteadyClock::now() + cursorPhase;
          redraw = true;
        }
      }
      if (shown_->cursorShown && SteadyClock::now() >= nextBlink) {
        cursorOn_ = !cursorOn_;
        nextBlink = SteadyClock::now() + cursorPhase;
        redraw = true;
      }
      if (redraw) {
        const SteadyClock::time_point started = SteadyClock::now();
        if (newPicture) Upload(*shown_);
        Draw();
        const SteadyClock::time_point finished = SteadyClock::now();
        if (newPicture) {
          nextFrame = started + std::max<SteadyClock::duration>(frameInterval, (finished - started) * drawShare_);
        }
      }
    }
  }

  void Handle(const SDL_Event& event) {
    switch (event.type) {
      case SDL_QUIT: CloseRequested(); return;
      case SDL_WINDOWEVENT:
        if (event.window.event == SDL_WINDOWEVENT_CLOSE) CloseRequested();
        if (event.window.event == SDL_WINDOWEVENT_EXPOSED || event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
          exposed_ = true;
        }
        return;
      case SDL_KEYDOWN: AppendKeyDownCodes(event.key.keysym, typed_); return;
      case SDL_TEXTINPUT: AppendTextCodes(event.text.text, typed_); return;
      default: return;
    }
  }

  // The keys of one batch of events go over together, so that keys typed in one go reach the
  // program together, as a burst of typing would reach a PC's keyboard buffer.
  void HandOverTyped() {
    if (typed_.empty()) return;
    {
      std::lock_guard lock(exchange_.mutex);
      std::vector<uint8_t>& held = exchange_.heldKeys;
      const size_t room = heldKeysLimit - std::min(heldKeysLimit, held.size());
      const auto handed = static_cast<std::ptrdiff_t>(std::min(room, typed_.size()));
      held.insert(held.end(), typed_.begin(), typed_.begin() + handed);
    }
    typed_.clear();
    exchange_.keysOrClose.notify_all();
  }

  void CloseRequested() {
    HandOverTyped();  // what was typed before the close still counts
    {
      std::lock_guard lock(exchange_.mutex);
      exchange_.closed = true;
    }
    exchange_.keysOrClose.notify_all();
    // The run may still save and shut down; the operator sees the window go at once.
    SDL_HideWindow(window_);
  }

  void Upload(const Picture& picture) {
    void* pixels = nullptr;
    int pitch = 0;
    if (SDL_LockTexture(texture_, nullptr, &pixels, &pitch) != 0) return;
    for (int y = 0; y < screenHeight; ++y) {
      auto* out = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(pixels) + static_cast<ptrdiff_t>(y) * pitch);
      const uint8_t* in = &picture.pixels[static_cast<size_t>(y) * screenWidth];
      for (int x = 0; x < screenWidth; ++x) out[x] = palette_[in[x] & 15];
    }
    SDL_UnlockTexture(texture_);
  }

  void Draw() {
    exposed_ = false;
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    SDL_RenderClear(renderer_);
    SDL_RenderCopy(renderer_, texture_, nullptr, nullptr);
    if (shown_->cursorShown && cursorOn_) {
      const Rgb& c = vgaPalette[shown_->cursorColor & 15];
      SDL_SetRenderDrawColor(renderer_, c.red, c.green, c.blue, 255);
      const SDL_Rect cursor{shown_->cursorX, shown_->cursorY, shown_->cursorWidth, shown_->cursorHeight};
      SDL_RenderFillRect(renderer_, &cursor);
    }
    SDL_RenderPresent(renderer_);
  }

  Exchange& exchange_;
  const int drawShare_;  // a frame's drawing time times this is the least time to the next frame
  std::array<uint32_t, paletteSize> palette_{};
  bool videoStarted_ = false;
  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* texture_ = nullptr;
  std::unique_ptr<Picture> taken_ = std::make_unique<Picture>();  // swapped with the pending one
  std::unique_ptr<Picture> shown_ = std::make_unique<Picture>();  // what the texture holds
  std::vector<uint8_t> typed_;  // codes of the events being handled, not yet handed over
  bool cursorOn_ = true;
  bool exposed_ = false;
  std::string shownTitle_ = "poolsim";
};

class WindowBackend final : public Backend {
 public:
  WindowBackend(std::unique_ptr<Exchange> exchange, std::unique_ptr<DisplayThread> display, std::thread thread,
                uint32_t wakeEvent, int (*interrupted)())
      : exchange_(std::move(exchange)),
        display_(std::move(display)),
        thread_(std::move(thread)),
        wakeEvent_(wakeEvent),
        interrupted_(interrupted) {}

  ~WindowBackend() override {
    {
      // Woken under the lock: the display thread cannot see `stop` and shut SDL down before the
      // wake-up event has been pushed.
      std::lock_guard lock(exchange_->mutex);
      exchange_->stop = true;
      Wake();
    }
    thread_.join();
  }

  WindowBackend(const WindowBackend&) = delete;
  WindowBackend& operator=(const WindowBackend&) = delete;

  // The program's thread pays for a copy of the picture and a swap under the lock; converting,
  // scaling and showing it happen on the display thread.
  void Present(const Screen& screen) override {
    scratch_->title = screen.statusLine.empty() ? "poolsim" : screen.statusLine;
    if (screen.graphicsShown) {
      scratch_->pixels = screen.framebuffer.pixels;
      scratch_->cursorShown = false;
    } else {
      RenderTextInto(screen, *scratch_);
    }
    bool wake = false;
    {
      std::lock_guard lock(exchange_->mutex);
      std::swap(exchange_->pending, scratch_);
      exchange_->pictureWaiting = true;
      wake = !exchange_->wakeSent;
      exchange_->wakeSent = true;
    }
    if (wake) Wake();
  }

  // After the window was closed, every poll that finds nothing else asks the run to end, so a Q
  // lost to a message box's flush is asked again.
  void Poll(Screen& screen) override {
    std::lock_guard lock(exchange_->mutex);
    TakeHeldKeys(exchange_->heldKeys, screen);
    if (exchange_->closed && exchange_->heldKeys.empty() && !common::KeyWaiting(screen.keys)) {
      common::PushKey(screen.keys, keyQuit);
    }
  }

  bool WaitForInput(Screen& screen) override {
    std::unique_lock lock(exchange_->mutex);
    exchange_->programWaiting = true;
    Wake();
    WaitUntilReady(
        exchange_->keysOrClose, lock,
        [this] { return !exchange_->heldKeys.empty() || exchange_->closed || Interrupted(); }, interrupted_);
    exchange_->programWaiting = false;
    TakeHeldKeys(exchange_->heldKeys, screen);
    return common::KeyWaiting(screen.keys);
  }

  void CollectTypedAhead(Screen& screen) override {
    std::lock_guard lock(exchange_->mutex);
    TakeHeldKeys(exchange_->heldKeys, screen);
    exchange_->heldKeys.clear();  // what did not fit is discarded with the rest
  }

  bool InputEnded() const override {
    std::lock_guard lock(exchange_->mutex);
    return (exchange_->closed || Interrupted()) && exchange_->heldKeys.empty();
  }

  std::string InputEndedMessage() const override {
    return Interrupted() ? "the run was interrupted" : "the window was closed";
  }

  std::chrono::microseconds PollInterval() const override { return pollInterval; }

 private:
  void Wake() {
    SDL_Event event{};
    event.type = wakeEvent_;
    SDL_PushEvent(&event);
  }

  std::unique_ptr<Exchange> exchange_;
  std::unique_ptr<Picture> scratch_ = std::make_unique<Picture>();  // filled, then swapped in
  bool Interrupted() const { return SignalledToEnd(interrupted_); }

  std::unique_ptr<DisplayThread> display_;
  std::thread thread_;
  uint32_t wakeEvent_;
  int (*interrupted_)();
};

}  // namespace

WindowOpening OpenWindowBackend(int (*interrupted)()) {
  auto exchange = std::make_unique<Exchange>();
  auto display = std::make_unique<DisplayThread>(*exchange);
  std::promise<Opened> promise;
  std::future<Opened> future = promise.get_future();
  std::thread thread(&DisplayThread::Run, display.get(), std::move(promise));
  Opened opened = future.get();

  WindowOpening result;
  result.failure = opened.failure;
  if (opened.failure == WindowFailure::none) {
    result.backend = std::make_unique<WindowBackend>(std::move(exchange), std::move(display), std::move(thread),
                                                     opened.wakeEvent, interrupted);
    return result;
  }
  result.reason = std::move(opened.reason);
  thread.join();
  return result;
}

}  // namespace poolsim::ui
