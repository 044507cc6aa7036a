#include "ui/backends/web/web_backend.h"

#include <unistd.h>

#include <chrono>
#include <utility>

#include "common/keyboard_queue.h"
#include "genomes/genotype_census.h"
#include "ui/backends/held_keys.h"
#include "ui/backends/web/web_exchange.h"
#include "ui/backends/web/web_figures.h"
#include "ui/backends/web/web_frames.h"
#include "ui/backends/web/web_server.h"
#include "ui/screen.h"

namespace poolsim::ui {
namespace {

using SteadyClock = std::chrono::steady_clock;

constexpr auto pollInterval = std::chrono::milliseconds(2);
// A census of the live cells takes a fraction of a millisecond; once a second costs the run
// nothing that shows, and is as often as a chart can be read.
constexpr auto sampleInterval = std::chrono::seconds(1);
constexpr size_t leadingCount = 12;
constexpr uint8_t keyQuit = 'Q';

std::string MachineName() {
  char name[256] = {};
  if (gethostname(name, sizeof name - 1) != 0) return "";
  return name;
}

class WebBackend final : public Backend {
 public:
  WebBackend(std::unique_ptr<WebExchange> exchange, std::unique_ptr<WebServer> server, const WebDisplayOptions& options)
      : exchange_(std::move(exchange)),
        server_(std::move(server)),
        world_(options.world),
        interrupted_(options.interrupted) {}

  ~WebBackend() override { server_.reset(); }

  WebBackend(const WebBackend&) = delete;
  WebBackend& operator=(const WebBackend&) = delete;

  void Present(const Screen& screen) override {
    TakePicture(screen, *scratch_);
    std::vector<FigureSample> samples;
    std::vector<LeadingGenotype> leading;
    const bool sampled = Sample(samples, leading);
    {
      std::lock_guard lock(exchange_->mutex);
      std::swap(exchange_->pending, scratch_);
      exchange_->pictureWaiting = true;
      if (sampled) {
        exchange_->samples.insert(exchange_->samples.end(), samples.begin(), samples.end());
        exchange_->leading = std::move(leading);
        exchange_->leadingWaiting = true;
      }
    }
    server_->Wake();
  }

  // After the quit button, every poll that finds nothing else asks the run to end, so a Q lost to
  // a message box's flush is asked again.
  void Poll(Screen& screen) override {
    std::lock_guard lock(exchange_->mutex);
    TakeHeldKeys(exchange_->heldKeys, screen);
    if (exchange_->quit && exchange_->heldKeys.empty() && !common::KeyWaiting(screen.keys)) {
      common::PushKey(screen.keys, keyQuit);
    }
  }

  bool WaitForInput(Screen& screen) override {
    std::unique_lock lock(exchange_->mutex);
    WaitUntilReady(
        exchange_->keysOrQuit, lock,
        [this] { return !exchange_->heldKeys.empty() || exchange_->quit || Interrupted(); }, interrupted_);
    TakeHeldKeys(exchange_->heldKeys, screen);
    return common::KeyWaiting(screen.keys);
  }

  void CollectTypedAhead(Screen& screen) override {
    std::lock_guard lock(exchange_->mutex);
    TakeHeldKeys(exchange_->heldKeys, screen);
    exchange_->heldKeys.clear();
  }

  bool InputEnded() const override {
    std::lock_guard lock(exchange_->mutex);
    return (exchange_->quit || Interrupted()) && exchange_->heldKeys.empty();
  }

  std::string InputEndedMessage() const override {
    return Interrupted() ? "the run was interrupted" : "the web page's quit button was used";
  }

  std::chrono::microseconds PollInterval() const override { return pollInterval; }

 private:
  bool Interrupted() const { return SignalledToEnd(interrupted_); }

  // Reads the run on the program's thread, where it stands still between two slices.
  bool Sample(std::vector<FigureSample>& samples, std::vector<LeadingGenotype>& leading) {
    if (world_ == nullptr) return false;
    const SteadyClock::time_point now = SteadyClock::now();
    const int32_t cycle = world_->counters.cycleCount;
    if (sampledOnce_ && (now < nextSample_ || cycle == lastSampledCycle_)) return false;
    sampledOnce_ = true;
    nextSample_ = now + sampleInterval;
    lastSampledCycle_ = cycle;
    const genomes::GenotypeCensus census = genomes::TakeGenotypeCensus(*world_);
    samples.push_back(SampleFigures(*world_, census));
    leading = LeadingGenotypes(*world_, census, bank_, leadingCount);
    return true;
  }

  std::unique_ptr<WebExchange> exchange_;
  std::unique_ptr<WebServer> server_;
  const engine::World* world_;
  int (*interrupted_)();
  std::unique_ptr<WebPicture> scratch_ = std::make_unique<WebPicture>();
  genomes::BankLookup bank_;
  bool sampledOnce_ = false;
  SteadyClock::time_point nextSample_{};
  int32_t lastSampledCycle_ = 0;
};

}  // namespace

WebOpening OpenWebBackend(const WebDisplayOptions& options) {
  WebOpening opening;
  std::optional<ListenAddress> listen = ParseListenAddress(options.listen, opening.error);
  if (!listen) return opening;
  WebServerSettings settings;
  settings.listen = *listen;
  settings.readOnly = options.readOnly;
  settings.genotypeReport = options.genotypeReport;
  if (!listen->loopback) {
    settings.token = NewAccessToken();
    if (settings.token.empty()) {
      opening.error = "no random token for the address: the system's random source failed";
      return opening;
    }
  }
  auto exchange = std::make_unique<WebExchange>();
  std::unique_ptr<WebServer> server = WebServer::Start(settings, *exchange, opening.error);
  if (server == nullptr) return opening;
  opening.url = ViewerUrl(*listen, server->Port(), settings.token, MachineName());
  opening.backend = std::make_unique<WebBackend>(std::move(exchange), std::move(server), options);
  return opening;
}

}  // namespace poolsim::ui
