#include "ui/backends/web/web_server.h"

// Boost 1.74's Asio uses std::exchange without including its header, which C++20 needs first.
#include <utility>

#include <atomic>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string_view>
#include <thread>
#include <utility>

#include "common/json_writer.h"
#include "ui/backends/web/web_messages.h"
#include "ui/backends/web/web_page.h"

namespace poolsim::ui {

namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace net = boost::asio;
using tcp = net::ip::tcp;

namespace {

constexpr std::uint32_t headerLimit = 8192;
constexpr auto requestTimeout = std::chrono::seconds(15);
// A browser answers the pings of an idle connection by itself; a viewer that answers none for
// this long (stalled, or gone without a word) is closed, and its place is free again.
constexpr auto viewerIdleTimeout = std::chrono::seconds(60);
// A genotype report waits for the lab, which may be busy with others' clicks first.
constexpr auto reportTimeout = std::chrono::seconds(120);
constexpr size_t leadingShown = 12;
constexpr size_t reportsKept = 64;
constexpr size_t labQueueLimit = 16;

bool ValidGenotypeName(std::string_view name) {
  if (name.empty() || name.size() > 32) return false;
  for (const char c : name) {
    const bool ok = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-';
    if (!ok) return false;
  }
  return true;
}

// The value of `name` in a query string, as it stands (the names it is used for need no decoding).
std::optional<std::string_view> QueryValue(std::string_view query, std::string_view name) {
  while (!query.empty()) {
    const size_t amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    const size_t eq = pair.find('=');
    if (eq != std::string_view::npos && pair.substr(0, eq) == name) return pair.substr(eq + 1);
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return std::nullopt;
}

}  // namespace

class HttpSession;
class Viewer;

struct WebServer::Impl {
  Impl(const WebServerSettings& s, WebExchange& e) : settings(s), exchange(e) {}

  WebServerSettings settings;
  WebExchange& exchange;
  std::unique_ptr<net::io_context> io = std::make_unique<net::io_context>(1);
  std::optional<tcp::acceptor> acceptor;
  std::thread thread;
  std::atomic<bool> wakeSent{false};
  uint16_t port = 0;
  bool stopping = false;

  // What every viewer is brought up to; only the server's thread touches these.
  FrameHistory frames;
  std::string status = "poolsim";
  uint32_t statusVersion = 1;
  FigureHistory figures;
  std::vector<LeadingGenotype> leading;
  std::shared_ptr<const std::string> leadingJson = std::make_shared<const std::string>(GenotypesJson({}));
  uint32_t leadingVersion = 1;
  std::set<Viewer*> viewers;
  int connections = 0;

  // The lab: one report at a time on a thread of its own, since a report takes a lab run or two.
  struct LabJob {
    LeadingGenotype genotype;
    std::optional<LeadingGenotype> host;
    std::function<void(std::shared_ptr<const std::string>)> done;  // called on the server's thread
  };
  std::mutex labMutex;
  std::condition_variable labWork;
  std::deque<LabJob> labJobs;
  bool labStop = false;
  std::thread labThread;
  std::map<std::string, std::shared_ptr<const std::string>> reports;  // by genotype and host, server's thread

  void Accept();
  void TakeExchange();
  void KickViewers();
  void LabLoop();
  // False when the lab has too much to do already.
  bool AskLab(const std::string& name, std::function<void(std::shared_ptr<const std::string>)> done);
};

namespace {

// Counts a connection for as long as it lives.
class ConnectionSlot {
 public:
  explicit ConnectionSlot(WebServer::Impl& server) : server_(server) { ++server_.connections; }
  ~ConnectionSlot() { --server_.connections; }
  ConnectionSlot(const ConnectionSlot&) = delete;
  ConnectionSlot& operator=(const ConnectionSlot&) = delete;

 private:
  WebServer::Impl& server_;
};

}  // namespace

class Viewer : public std::enable_shared_from_this<Viewer> {
 public:
  Viewer(WebServer::Impl& server, beast::tcp_stream stream) : server_(server), slot_(server), ws_(std::move(stream)) {}
  ~Viewer() {
    if (!server_.stopping) server_.viewers.erase(this);
  }
  Viewer(const Viewer&) = delete;
  Viewer& operator=(const Viewer&) = delete;

  void Start(http::request<http::empty_body> request) {
    request_ = std::move(request);
    // The WebSocket keeps its own time: a handshake must finish, and a viewer that answers no
    // ping is gone.
    beast::get_lowest_layer(ws_).expires_never();
    websocket::stream_base::timeout timeout = websocket::stream_base::timeout::suggested(beast::role_type::server);
    timeout.idle_timeout = viewerIdleTimeout;
    timeout.keep_alive_pings = true;
    ws_.set_option(timeout);
    ws_.set_option(websocket::stream_base::decorator(
        [](websocket::response_type& response) { response.set(http::field::server, "poolsim"); }));
    ws_.read_message_max(viewerMessageLimit);
    ws_.async_accept(request_, [self = shared_from_this()](beast::error_code error) {
      if (error) return;
      self->server_.viewers.insert(self.get());
      self->Read();
      self->Kick();
    });
  }

  // Sends the next thing this viewer lacks, unless its connection is still busy with the last.
  void Kick() {
    if (writing_ || closed_) return;
    WebServer::Impl& s = server_;
    bool text = true;
    if (!helloSent_) {
      common::JsonWriter json;
      json.BeginObject().Name("type").String("hello").Name("readOnly").Integer(s.settings.readOnly ? 1 : 0);
      out_ = std::make_shared<const std::string>(json.EndObject().Text());
      helloSent_ = true;
    } else if (statusVersion_ != s.statusVersion) {
      common::JsonWriter json;
      json.BeginObject().Name("type").String("status").Name("line").String(s.status);
      out_ = std::make_shared<const std::string>(json.EndObject().Text());
      statusVersion_ = s.statusVersion;
    } else if (thinning_ != s.figures.Thinning() || figuresSent_ < s.figures.Samples().size()) {
      const bool reset = thinning_ != s.figures.Thinning();
      out_ = std::make_shared<const std::string>(FiguresJson(s.figures.Samples(), reset ? 0 : figuresSent_, reset));
      thinning_ = s.figures.Thinning();
      figuresSent_ = s.figures.Samples().size();
    } else if (leadingVersion_ != s.leadingVersion) {
      out_ = s.leadingJson;
      leadingVersion_ = s.leadingVersion;
    } else if (std::shared_ptr<const std::string> frame = s.frames.FrameFrom(frame_)) {
      out_ = std::move(frame);
      frame_ = s.frames.Latest();
      text = false;
    } else {
      return;
    }
    writing_ = true;
    ws_.text(text);
    ws_.async_write(net::buffer(*out_), [self = shared_from_this()](beast::error_code error, size_t) {
      self->writing_ = false;
      self->out_.reset();
      if (error) {
        self->Close();
        return;
      }
      self->Kick();
    });
  }

  void Close() {
    if (closed_) return;
    closed_ = true;
    beast::error_code ignored;
    beast::get_lowest_layer(ws_).socket().close(ignored);
  }

 private:
  void Read() {
    ws_.async_read(in_, [self = shared_from_this()](beast::error_code error, size_t) { self->OnRead(error); });
  }

  void OnRead(beast::error_code error) {
    if (error) {
      Close();
      return;
    }
    const bool text = ws_.got_text();
    const std::string message = beast::buffers_to_string(in_.data());
    in_.consume(in_.size());
    const ViewerMessage parsed = text ? ParseViewerMessage(message) : ViewerMessage{};
    if (parsed.kind == ViewerMessageKind::malformed) {
      Close();
      return;
    }
    if (!server_.settings.readOnly) {
      {
        std::lock_guard lock(server_.exchange.mutex);
        if (parsed.kind == ViewerMessageKind::quit) {
          server_.exchange.quit = true;
        } else {
          std::vector<uint8_t>& held = server_.exchange.heldKeys;
          const size_t room = webHeldKeysLimit - std::min(webHeldKeysLimit, held.size());
          held.insert(held.end(), parsed.codes.begin(),
                      parsed.codes.begin() + static_cast<std::ptrdiff_t>(std::min(room, parsed.codes.size())));
        }
      }
      server_.exchange.keysOrQuit.notify_all();
    }
    Read();
  }

  WebServer::Impl& server_;
  ConnectionSlot slot_;
  websocket::stream<beast::tcp_stream> ws_;
  http::request<http::empty_body> request_;  // the upgrade, until the handshake is done
  beast::flat_buffer in_;
  std::shared_ptr<const std::string> out_;  // the message being written
  bool writing_ = false;
  bool closed_ = false;
  bool helloSent_ = false;
  uint32_t statusVersion_ = 0;
  uint32_t thinning_ = 0;
  size_t figuresSent_ = 0;
  uint32_t leadingVersion_ = 0;
  uint32_t frame_ = 0;
};

class HttpSession : public std::enable_shared_from_this<HttpSession> {
 public:
  HttpSession(WebServer::Impl& server, tcp::socket socket)
      : server_(server), slot_(server), stream_(std::move(socket)) {}

  void Read() {
    parser_.emplace();
    parser_->header_limit(headerLimit);
    stream_.expires_after(requestTimeout);
    http::async_read(stream_, buffer_, *parser_,
                     [self = shared_from_this()](beast::error_code error, size_t) { self->OnRead(error); });
  }

 private:
  void OnRead(beast::error_code error) {
    if (error == http::error::end_of_stream || error == beast::error::timeout || error == net::error::operation_aborted) {
      Shut();
      return;
    }
    if (error == http::error::header_limit) {
      Respond(http::status::request_header_fields_too_large, "text/plain", "header too large\n", false);
      return;
    }
    if (error) {
      Respond(http::status::bad_request, "text/plain", "bad request\n", false);
      return;
    }
    Route(parser_->release());
  }

  void Route(http::request<http::empty_body> request) {
    version_ = request.version();
    keepAlive_ = request.keep_alive();
    const std::string_view target(request.target().data(), request.target().size());
    const size_t question = target.find('?');
    std::string_view path = target.substr(0, question);
    const std::string_view query = question == std::string_view::npos ? "" : target.substr(question + 1);
    const std::string_view host(request[http::field::host].data(), request[http::field::host].size());

    if (!server_.settings.token.empty()) {
      // "/TOKEN/..." with the token compared in constant time.
      const std::string_view rest = path.size() > 1 ? path.substr(1) : "";
      const size_t slash = rest.find('/');
      const std::string_view given = rest.substr(0, slash);
      if (!TokensEqual(given, server_.settings.token)) {
        Forbidden();
        return;
      }
      if (slash == std::string_view::npos) {
        Redirect("/" + server_.settings.token + "/");
        return;
      }
      path = rest.substr(slash);
    } else if (!HostNamesLoopback(host)) {
      Forbidden();
      return;
    }

    if (websocket::is_upgrade(request)) {
      const auto origin = request[http::field::origin];
      if (path != "/ws" || (!origin.empty() && !OriginMatchesHost(std::string_view(origin.data(), origin.size()), host))) {
        Forbidden();
        return;
      }
      if (static_cast<int>(server_.viewers.size()) >= webViewerLimit) {
        Respond(http::status::service_unavailable, "text/plain", "too many viewers\n", false);
        return;
      }
      auto viewer = std::make_shared<Viewer>(server_, std::move(stream_));
      viewer->Start(std::move(request));
      return;
    }
    if (request.method() != http::verb::get) {
      Respond(http::status::method_not_allowed, "text/plain", "only GET\n", false);
      return;
    }
    if (path == "/") path = "/index.html";
    if (path == "/frame.png") {
      Respond(http::status::ok, "image/png", PictureAsPng(server_.frames.Picture()), keepAlive_);
      return;
    }
    if (path == "/genotype") {
      const std::optional<std::string_view> name = QueryValue(query, "name");
      if (!name || !ValidGenotypeName(*name)) {
        Respond(http::status::bad_request, "text/plain", "genotype?name=NAME\n", keepAlive_);
        return;
      }
      if (server_.settings.genotypeReport == nullptr) {
        Respond(http::status::not_implemented, "text/plain", "this program has no lab\n", keepAlive_);
        return;
      }
      stream_.expires_after(reportTimeout);
      const bool asked = server_.AskLab(std::string(*name), [self = shared_from_this()](std::shared_ptr<const std::string> report) {
        if (report == nullptr) {
          self->Respond(http::status::not_found, "text/plain", "no such genotype among the leading ones\n", self->keepAlive_);
        } else {
          self->Respond(http::status::ok, "application/json", *report, self->keepAlive_);
        }
      });
      if (!asked) Respond(http::status::service_unavailable, "text/plain", "the lab is busy\n", keepAlive_);
      return;
    }
    if (const PageFile* file = FindPageFile(path.substr(1))) {
      Respond(http::status::ok, file->type, std::string(file->contents), keepAlive_);
      return;
    }
    Respond(http::status::not_found, "text/plain", "not found\n", keepAlive_);
  }

  void Forbidden() { Respond(http::status::forbidden, "text/plain", "forbidden\n", false); }

  void Redirect(const std::string& location) {
    auto response = std::make_shared<http::response<http::string_body>>(http::status::moved_permanently, version_);
    response->set(http::field::location, location);
    Send(std::move(response), keepAlive_);
  }

  void Respond(http::status status, std::string_view type, std::string body, bool keepAlive) {
    auto response = std::make_shared<http::response<http::string_body>>(status, version_);
    response->set(http::field::content_type, std::string(type));
    response->body() = std::move(body);
    Send(std::move(response), keepAlive);
  }

  void Send(std::shared_ptr<http::response<http::string_body>> response, bool keepAlive) {
    response->set(http::field::server, "poolsim");
    response->set(http::field::cache_control, "no-store");
    response->set("X-Content-Type-Options", "nosniff");
    response->set("Referrer-Policy", "no-referrer");
    response->set("Content-Security-Policy", "default-src 'self'; img-src 'self' data:; frame-ancestors 'none'");
    response->keep_alive(keepAlive);
    response->prepare_payload();
    stream_.expires_after(requestTimeout);
    http::async_write(stream_, *response,
                      [self = shared_from_this(), response, keepAlive](beast::error_code error, size_t) {
                        if (error || !keepAlive) {
                          self->Shut();
                          return;
                        }
                        self->Read();
                      });
  }

  void Shut() {
    beast::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
    stream_.close();
  }

  WebServer::Impl& server_;
  ConnectionSlot slot_;
  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::empty_body>> parser_;
  unsigned version_ = 11;
  bool keepAlive_ = false;
};

void WebServer::Impl::Accept() {
  acceptor->async_accept(net::make_strand(*io), [this](beast::error_code error, tcp::socket socket) {
    if (error == net::error::operation_aborted || stopping) return;
    if (!error) {
      if (connections >= webConnectionLimit) {
        beast::error_code ignored;
        socket.close(ignored);
      } else {
        std::make_shared<HttpSession>(*this, std::move(socket))->Read();
      }
    }
    Accept();
  });
}

void WebServer::Impl::TakeExchange() {
  wakeSent = false;
  std::unique_ptr<WebPicture> picture;
  std::vector<FigureSample> samples;
  std::optional<std::vector<LeadingGenotype>> newLeading;
  {
    std::lock_guard lock(exchange.mutex);
    if (exchange.pictureWaiting) {
      picture = std::make_unique<WebPicture>();
      std::swap(picture, exchange.pending);
      exchange.pictureWaiting = false;
    }
    samples.swap(exchange.samples);
    if (exchange.leadingWaiting) {
      newLeading = std::move(exchange.leading);
      exchange.leading.clear();
      exchange.leadingWaiting = false;
    }
  }
  if (picture) {
    frames.Update(*picture);
    if (picture->status != status) {
      status = picture->status;
      ++statusVersion;
    }
  }
  for (const FigureSample& sample : samples) figures.Add(sample);
  if (newLeading) {
    leading = std::move(*newLeading);
    leadingJson = std::make_shared<const std::string>(GenotypesJson(leading));
    ++leadingVersion;
  }
  KickViewers();
}

void WebServer::Impl::KickViewers() {
  for (Viewer* viewer : viewers) viewer->Kick();
}

bool WebServer::Impl::AskLab(const std::string& name, std::function<void(std::shared_ptr<const std::string>)> done) {
  const LeadingGenotype* genotype = nullptr;
  const LeadingGenotype* host = nullptr;
  for (const LeadingGenotype& g : leading) {
    if (g.name == name && genotype == nullptr) genotype = &g;
    // The host is the most abundant other genotype: the table is in that order.
    if (g.name != name && host == nullptr) host = &g;
  }
  if (genotype == nullptr) {
    done(nullptr);
    return true;
  }
  const std::string key = name + " " + (host != nullptr ? host->name : "");
  if (const auto found = reports.find(key); found != reports.end()) {
    done(found->second);
    return true;
  }
  std::lock_guard lock(labMutex);
  if (labJobs.size() >= labQueueLimit) return false;
  LabJob job;
  job.genotype = *genotype;
  if (host != nullptr) job.host = *host;
  job.done = [this, key, done = std::move(done)](std::shared_ptr<const std::string> report) {
    if (reports.size() >= reportsKept) reports.clear();
    reports[key] = report;
    done(std::move(report));
  };
  labJobs.push_back(std::move(job));
  labWork.notify_one();
  return true;
}

void WebServer::Impl::LabLoop() {
  for (;;) {
    LabJob job;
    {
      std::unique_lock lock(labMutex);
      labWork.wait(lock, [this] { return labStop || !labJobs.empty(); });
      if (labStop) return;
      job = std::move(labJobs.front());
      labJobs.pop_front();
    }
    auto report = std::make_shared<const std::string>(
        settings.genotypeReport(job.genotype, job.host ? &*job.host : nullptr));
    net::post(*io, [done = std::move(job.done), report = std::move(report)]() { done(report); });
  }
}

WebServer::WebServer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

std::unique_ptr<WebServer> WebServer::Start(const WebServerSettings& settings, WebExchange& exchange,
                                            std::string& error) {
  auto impl = std::make_unique<Impl>(settings, exchange);
  beast::error_code code;
  const net::ip::address address = net::ip::make_address(settings.listen.address, code);
  if (code) {
    error = "no IP address: " + settings.listen.address;
    return nullptr;
  }
  const tcp::endpoint endpoint(address, settings.listen.port);
  const std::string where = (settings.listen.ipv6 ? "[" + settings.listen.address + "]" : settings.listen.address) +
                            ":" + std::to_string(settings.listen.port);
  tcp::acceptor& acceptor = impl->acceptor.emplace(*impl->io);
  if (acceptor.open(endpoint.protocol(), code) || acceptor.set_option(net::socket_base::reuse_address(true), code) ||
      acceptor.bind(endpoint, code) || acceptor.listen(net::socket_base::max_listen_connections, code)) {
    error = "cannot listen on " + where + ": " + code.message();
    return nullptr;
  }
  impl->port = acceptor.local_endpoint().port();
  impl->Accept();
  Impl* raw = impl.get();
  impl->thread = std::thread([raw] {
    auto work = net::make_work_guard(*raw->io);
    raw->io->run();
  });
  impl->labThread = std::thread([raw] { raw->LabLoop(); });
  return std::unique_ptr<WebServer>(new WebServer(std::move(impl)));
}

WebServer::~WebServer() {
  Impl& s = *impl_;
  {
    std::lock_guard lock(s.labMutex);
    s.labStop = true;
  }
  s.labWork.notify_all();
  s.labThread.join();
  net::post(*s.io, [&s] {
    beast::error_code ignored;
    s.acceptor->close(ignored);
    for (Viewer* viewer : s.viewers) viewer->Close();
    s.io->stop();
  });
  s.thread.join();
  s.stopping = true;
  s.acceptor.reset();
  // The sessions still held by handlers go with the io_context, while the rest is still there.
  s.io.reset();
}

uint16_t WebServer::Port() const { return impl_->port; }

void WebServer::Wake() {
  if (impl_->wakeSent.exchange(true)) return;
  Impl* impl = impl_.get();
  net::post(*impl->io, [impl] { impl->TakeExchange(); });
}

}  // namespace poolsim::ui
