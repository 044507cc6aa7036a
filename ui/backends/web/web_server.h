// The web display's server: HTTP for the page, its files, a picture of the screen and the
// genotype reports, and one WebSocket a viewer, through Boost.Beast on one thread of its own.
//
// Every viewer is sent the latest of everything and nothing in between: when its connection is
// still busy with the last message, new frames, figures and the status wait as "the latest", so a
// slow or stalled viewer costs a little memory, never the run's time or the other viewers'.
//
// What it refuses, and how: a request without the token (when there is one), with a Host header
// that names another site (on loopback), or a WebSocket opened by a page of another origin: 403.
// Malformed HTTP: 400; a header block over 8 KiB: 431; other methods than GET: 405; more than 64
// connections at once: closed as they come; more than 32 viewers: 503. A viewer's message that is
// binary, over viewerMessageLimit or malformed closes its connection. A request that sends
// nothing for 15 seconds is closed, and a viewer that answers no ping for a minute. None of this
// touches the run.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "ui/backends/web/web_backend.h"
#include "ui/backends/web/web_exchange.h"
#include "ui/backends/web/web_listen.h"

namespace poolsim::ui {

constexpr int webConnectionLimit = 64;
constexpr int webViewerLimit = 32;

struct WebServerSettings {
  ListenAddress listen;
  std::string token;  // empty: none asked for
  bool readOnly = false;
  GenotypeReport genotypeReport = nullptr;  // null: genotype reports are not served
};

class WebServer {
 public:
  // Listening and serving once it returns; null with the reason in `error` when the address
  // cannot be had.
  static std::unique_ptr<WebServer> Start(const WebServerSettings& settings, WebExchange& exchange,
                                          std::string& error);
  ~WebServer();
  WebServer(const WebServer&) = delete;
  WebServer& operator=(const WebServer&) = delete;

  uint16_t Port() const;
  // From any thread: the exchange holds something new. Cheap when a wake-up is on its way.
  void Wake();

  struct Impl;

 private:
  explicit WebServer(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace poolsim::ui
