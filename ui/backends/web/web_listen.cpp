#include "ui/backends/web/web_listen.h"

#include <arpa/inet.h>
#include <sys/random.h>

#include <cerrno>
#include <cstring>

namespace poolsim::ui {
namespace {

std::optional<uint16_t> ParsePort(std::string_view text) {
  if (text.empty() || text.size() > 5) return std::nullopt;
  uint32_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<uint32_t>(c - '0');
  }
  if (value > 65535) return std::nullopt;
  return static_cast<uint16_t>(value);
}

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && text.substr(0, prefix.size()) == prefix;
}

// The host part of a Host header or of an origin's authority: "[::1]" keeps its brackets.
std::string_view HostPart(std::string_view authority) {
  if (StartsWith(authority, "[")) {
    const size_t close = authority.find(']');
    return close == std::string_view::npos ? authority : authority.substr(0, close + 1);
  }
  const size_t colon = authority.rfind(':');
  return colon == std::string_view::npos ? authority : authority.substr(0, colon);
}

}  // namespace

std::optional<ListenAddress> ParseListenAddress(const std::string& text, std::string& error) {
  const size_t colon = text.rfind(':');
  if (colon == std::string::npos) {
    error = "--listen needs ADDR:PORT (for example 127.0.0.1:8080), not \"" + text + "\"";
    return std::nullopt;
  }
  std::string host = text.substr(0, colon);
  const std::optional<uint16_t> port = ParsePort(std::string_view(text).substr(colon + 1));
  if (!port) {
    error = "--listen: the port must be a number from 0 to 65535, not \"" + text.substr(colon + 1) + "\"";
    return std::nullopt;
  }
  ListenAddress listen;
  listen.port = *port;
  if (host == "localhost") host = "127.0.0.1";
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    listen.address = host.substr(1, host.size() - 2);
    in6_addr address{};
    if (inet_pton(AF_INET6, listen.address.c_str(), &address) != 1) {
      error = "--listen: \"" + host + "\" is no IPv6 address";
      return std::nullopt;
    }
    listen.ipv6 = true;
    listen.loopback = IN6_IS_ADDR_LOOPBACK(&address);
    listen.anyAddress = IN6_IS_ADDR_UNSPECIFIED(&address);
    return listen;
  }
  in_addr address{};
  if (inet_pton(AF_INET, host.c_str(), &address) != 1) {
    error = "--listen: \"" + host +
            "\" is no IP address (give one such as 127.0.0.1, 0.0.0.0 or [::1]; host names are not looked up)";
    return std::nullopt;
  }
  listen.address = host;
  const uint32_t value = ntohl(address.s_addr);
  listen.loopback = (value >> 24) == 127;
  listen.anyAddress = value == 0;
  return listen;
}

std::string NewAccessToken() {
  unsigned char bytes[16];
  size_t got = 0;
  while (got < sizeof bytes) {
    const ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return "";
    }
    got += static_cast<size_t>(n);
  }
  static constexpr char digits[] = "0123456789abcdef";
  std::string token;
  for (const unsigned char b : bytes) {
    token += digits[b >> 4];
    token += digits[b & 15];
  }
  return token;
}

bool TokensEqual(std::string_view given, std::string_view expected) {
  unsigned difference = given.size() == expected.size() ? 0u : 1u;
  for (size_t i = 0; i < expected.size(); ++i) {
    const unsigned char g = i < given.size() ? static_cast<unsigned char>(given[i]) : 0;
    difference |= static_cast<unsigned>(g ^ static_cast<unsigned char>(expected[i]));
  }
  return difference == 0 && !expected.empty();
}

bool HostNamesLoopback(std::string_view host) {
  const std::string name(HostPart(host));
  if (name == "localhost" || name == "[::1]") return true;
  in_addr address{};
  return inet_pton(AF_INET, name.c_str(), &address) == 1 && (ntohl(address.s_addr) >> 24) == 127;
}

bool OriginMatchesHost(std::string_view origin, std::string_view host) {
  constexpr std::string_view scheme = "http://";
  if (!StartsWith(origin, scheme)) return false;
  origin.remove_prefix(scheme.size());
  return !host.empty() && origin == host;
}

std::string ViewerUrl(const ListenAddress& listen, uint16_t port, const std::string& token,
                      const std::string& machineName) {
  std::string host = listen.address;
  if (listen.anyAddress && !machineName.empty()) {
    host = machineName;
  } else if (listen.ipv6) {
    host = "[" + host + "]";
  }
  std::string url = "http://" + host + ":" + std::to_string(port) + "/";
  if (!token.empty()) url += token + "/";
  return url;
}

}  // namespace poolsim::ui
