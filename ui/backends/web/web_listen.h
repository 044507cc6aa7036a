// Where the web display listens and who may come in. A loopback address serves only this machine,
// whose users can already reach the run; any other address is reachable by the network, so its
// page, frames and keys are behind a random token that only the printed address carries.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace poolsim::ui {

constexpr const char* defaultListenAddress = "127.0.0.1:8080";

struct ListenAddress {
  std::string address;  // the IP address to bind, without brackets: "127.0.0.1", "::1", "0.0.0.0"
  uint16_t port = 0;    // 0: any free port, which the printed address then names
  bool ipv6 = false;
  bool loopback = false;  // 127.0.0.0/8 or ::1
  bool anyAddress = false;  // 0.0.0.0 or ::, every interface of the machine
};

// "ADDR:PORT" with ADDR an IPv4 address, "[IPv6]" or "localhost". Nullopt with the reason in
// `error` for anything else (a host name would need a name lookup that may answer differently
// later, so it is refused).
std::optional<ListenAddress> ParseListenAddress(const std::string& text, std::string& error);

// 128 bits from the system's random source as 32 lowercase hex digits; empty when the source
// fails, which the caller must refuse to serve with.
std::string NewAccessToken();

// Compares in time that depends only on the lengths, so that a guess learns nothing from how
// long the refusal took.
bool TokensEqual(std::string_view given, std::string_view expected);

// The Host header of a request to a loopback listener names this machine: localhost, a 127.x
// address or [::1], with any port (an SSH tunnel forwards from another). Anything else is a page
// of another site whose name was pointed at this machine, which must not reach the run.
bool HostNamesLoopback(std::string_view host);

// A browser's WebSocket request carries the page's origin: it must be the page this server
// served (the same host and port as the request names), not a page of another site opening a
// connection into the run. Requests without an Origin are not from a page.
bool OriginMatchesHost(std::string_view origin, std::string_view host);

// The address a viewer opens: http://ADDR:PORT/ for loopback, http://ADDR:PORT/TOKEN/ otherwise,
// with the machine's name in place of an address that stands for every interface.
std::string ViewerUrl(const ListenAddress& listen, uint16_t port, const std::string& token,
                      const std::string& machineName);

}  // namespace poolsim::ui
