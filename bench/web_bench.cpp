// What watching the run from web browsers costs it: the default scenario (the one-ended pair, as in
// poolsim_bench, default settings, a fixed seed, measured once the pool is full) with the whole
// operator interface drawing into the framebuffer and the web display serving it on loopback,
// once to one viewer and once to twenty, one of which never reads what it is sent. The viewers are
// WebSocket clients on threads of this program that read and drop every message, as a browser's
// connection would take them.
//
// Rounds alternate between the two so that a machine busy with something else slows both alike;
// the best round of each is compared.
// Boost 1.74's Asio uses std::exchange without including its header, which C++20 needs first.
#include <utility>

#include <algorithm>
#include <atomic>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/run_records.h"
#include "bench/run_until.h"
#include "common/fatal_error.h"
#include "engine/startup.h"
#include "engine/world.h"
#include "genomes/genome_file.h"
#include "ui/backends/web/web_backend.h"
#include "ui/graphics_screen.h"
#include "ui/pool_map.h"
#include "ui/splash.h"
#include "ui/ui_hooks.h"
#include "ui/ui_state.h"

namespace {

using namespace poolsim;
using Clock = std::chrono::steady_clock;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace net = boost::asio;
using tcp = net::ip::tcp;

using bench::RunUntil;

const std::filesystem::path dataDir = POOLSIM_DATA_DIR;
constexpr int32_t warmupCycles = 20000;
constexpr int32_t measuredCycles = 400000;
constexpr int rounds = 3;

// A viewer on a thread of its own: it reads and drops every message until the server closes the
// connection, or, stalled, reads nothing after the handshake.
class BenchViewer {
 public:
  BenchViewer(uint16_t port, bool stalled) {
    ws_.next_layer().open(tcp::v4());
    // A small window, set before the connection is made, so that the server's writes to a stalled
    // viewer stop at once, as over a slow link.
    if (stalled) ws_.next_layer().set_option(net::socket_base::receive_buffer_size(4096));
    ws_.next_layer().connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), port));
    ws_.handshake("127.0.0.1:" + std::to_string(port), "/ws");
    if (!stalled) {
      thread_ = std::thread([this] {
        beast::flat_buffer buffer;
        beast::error_code error;
        while (!error) {
          ws_.read(buffer, error);
          bytes_ += buffer.size();
          buffer.consume(buffer.size());
        }
      });
    }
  }
  ~BenchViewer() {
    beast::error_code ignored;
    ws_.next_layer().shutdown(tcp::socket::shutdown_both, ignored);
    ws_.next_layer().close(ignored);
    if (thread_.joinable()) thread_.join();
  }
  BenchViewer(const BenchViewer&) = delete;
  BenchViewer& operator=(const BenchViewer&) = delete;

  uint64_t Bytes() const { return bytes_; }

 private:
  net::io_context io_;
  websocket::stream<tcp::socket> ws_{io_};
  std::thread thread_;
  std::atomic<uint64_t> bytes_{0};
};

struct Result {
  double instructionsPerSecond = 0;
  double cyclesPerSecond = 0;
  int32_t population = 0;  // at the round's end
  double megabytesPerViewerSecond = 0;
};

// One round: a fresh run started as poolsim starts it, shown to `viewers` viewers, `stalled` of
// them stalled.
Result MeasureRound(int viewers, int stalled) {
  auto world = std::make_unique<engine::World>();
  world->randomState = 12345;
  std::ostringstream quiet;
  world->counters.highestSlot = 0;
  genomes::LoadGenome(*world, 1, 0, (dataDir / "Cell.1").string(), 1, quiet);
  genomes::LoadGenome(*world, 2, static_cast<int16_t>(world->cells[1].length + 1), (dataDir / "Cell.2").string(), 4,
                      quiet);
  world->counters.highestSlot = 2;

  ui::WebDisplayOptions options;
  options.listen = "127.0.0.1:0";
  options.world = world.get();
  ui::WebOpening web = ui::OpenWebBackend(options);
  if (web.backend == nullptr) throw common::FatalError("poolsim_web_bench: " + web.error, 1);
  const uint16_t port = static_cast<uint16_t>(std::stoi(web.url.substr(web.url.rfind(':') + 1)));

  auto ui = std::make_unique<ui::UiState>();
  ui->screen.backend = web.backend.get();
  if (const std::string error = ui::LoadScreenFonts(ui->screen); !error.empty()) {
    throw common::FatalError("poolsim_web_bench: " + error, 1);
  }
  ui::OpenGraphics(*ui);
  if (const ui::HelixLoadResult helix = ui::LoadHelixImage(*ui, (dataDir / "helix.img").string());
      !helix.error.empty()) {
    throw common::FatalError("poolsim_web_bench: " + helix.error, 1);
  }
  engine::SetDefaults(*world, 0);
  ui::RedrawScreen(*world, *ui);
  for (const uint16_t slot : {uint16_t{1}, uint16_t{2}}) ui::DrawCell(*world, *ui, slot);
  ui::InstallUiHooks(*world, *ui);

  std::vector<std::unique_ptr<BenchViewer>> watching;
  for (int i = 0; i < viewers; ++i) watching.push_back(std::make_unique<BenchViewer>(port, i < stalled));

  RunUntil(*world, warmupCycles);
  const int64_t instructionsBefore = app::FullInstructionCount(*world);
  uint64_t bytesBefore = 0;
  for (const auto& viewer : watching) bytesBefore += viewer->Bytes();
  const Clock::time_point started = Clock::now();
  RunUntil(*world, warmupCycles + measuredCycles);
  const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
  uint64_t bytesAfter = 0;
  for (const auto& viewer : watching) bytesAfter += viewer->Bytes();
  ui::CloseGraphics(*ui);
  watching.clear();
  const int reading = viewers - stalled;
  const double instructions = static_cast<double>(app::FullInstructionCount(*world) - instructionsBefore);
  return {instructions / seconds, measuredCycles / seconds, world->counters.population,
          reading > 0 ? static_cast<double>(bytesAfter - bytesBefore) / 1e6 / seconds / reading : 0.0};
}

void Print(const char* name, const Result& best) {
  std::printf("%-22s %8.1f M instr/s %9.0f cycles/s (population %d) %6.2f MB/s to each reading viewer\n", name,
              best.instructionsPerSecond / 1e6, best.cyclesPerSecond, best.population, best.megabytesPerViewerSecond);
  std::fflush(stdout);
}

int Run() {
  std::printf("default scenario shown on the web display, %d cycles a round, best of %d\n", measuredCycles, rounds);
  Result bestOne, bestTwenty;
  for (int round = 0; round < rounds; ++round) {
    const Result one = MeasureRound(1, 0);
    const Result twenty = MeasureRound(20, 1);
    if (one.cyclesPerSecond > bestOne.cyclesPerSecond) bestOne = one;
    if (twenty.cyclesPerSecond > bestTwenty.cyclesPerSecond) bestTwenty = twenty;
  }
  Print("1 viewer", bestOne);
  Print("20 viewers, 1 stalled", bestTwenty);
  std::printf("20 viewers with one stalled run at %.1f%% of the cycles/s of one viewer\n",
              100.0 * bestTwenty.cyclesPerSecond / bestOne.cyclesPerSecond);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) {
    const bool help = std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h";
    std::fputs(
        "usage: poolsim_web_bench\n"
        "What watching the run from web browsers costs it: the default scenario in rounds, shown on the\n"
        "web display to one viewer and to twenty with one stalled, the best round of each.\n",
        help ? stdout : stderr);
    return help ? 0 : 2;
  }
  for (const char* file : {"Cell.1", "Cell.2", "helix.img"}) {
    if (!std::filesystem::is_regular_file(dataDir / file)) {
      std::fprintf(stderr, "poolsim_web_bench: %s holds no %s\n", dataDir.c_str(), file);
      return 1;
    }
  }
  try {
    return Run();
  } catch (const common::FatalError& error) {
    return common::ReportFatalError(error);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "poolsim_web_bench: %s\n", error.what());
    return 1;
  }
}
