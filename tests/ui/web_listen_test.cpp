#include "ui/backends/web/web_listen.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace poolsim::ui {
namespace {

TEST(WebListen, ReadsAddressesAndKnowsLoopback) {
  struct Case {
    std::string text;
    std::string address;
    uint16_t port;
    bool ipv6;
    bool loopback;
    bool any;
  };
  const std::vector<Case> cases = {
      {"127.0.0.1:8080", "127.0.0.1", 8080, false, true, false},
      {"127.8.9.10:1", "127.8.9.10", 1, false, true, false},
      {"localhost:80", "127.0.0.1", 80, false, true, false},
      {"0.0.0.0:0", "0.0.0.0", 0, false, false, true},
      {"192.168.1.5:65535", "192.168.1.5", 65535, false, false, false},
      {"[::1]:8080", "::1", 8080, true, true, false},
      {"[::]:9000", "::", 9000, true, false, true},
      {"[fe80::1]:9000", "fe80::1", 9000, true, false, false},
  };
  for (const Case& c : cases) {
    std::string error;
    const std::optional<ListenAddress> listen = ParseListenAddress(c.text, error);
    ASSERT_TRUE(listen) << c.text << ": " << error;
    EXPECT_EQ(listen->address, c.address) << c.text;
    EXPECT_EQ(listen->port, c.port) << c.text;
    EXPECT_EQ(listen->ipv6, c.ipv6) << c.text;
    EXPECT_EQ(listen->loopback, c.loopback) << c.text;
    EXPECT_EQ(listen->anyAddress, c.any) << c.text;
  }
}

TEST(WebListen, RefusesWhatIsNoAddressAndPort) {
  for (const std::string text : {"8080", "", ":8080", "127.0.0.1:", "127.0.0.1:65536", "127.0.0.1:8o80",
                                 "127.0.0.1:-1", "example.org:80", "[::1:80", "::1:80", "[127.0.0.1]:80",
                                 "256.0.0.1:80", "127.0.0.1:123456"}) {
    std::string error;
    EXPECT_FALSE(ParseListenAddress(text, error)) << text;
    EXPECT_NE(error.find("--listen"), std::string::npos) << text << ": " << error;
  }
}

TEST(WebListen, TokensAreRandomAndComparedWhole) {
  const std::string a = NewAccessToken();
  const std::string b = NewAccessToken();
  ASSERT_EQ(a.size(), 32u);
  EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(a, b);
  EXPECT_TRUE(TokensEqual(a, a));
  EXPECT_FALSE(TokensEqual(b, a));
  EXPECT_FALSE(TokensEqual(a.substr(0, 31), a));
  EXPECT_FALSE(TokensEqual(a + "0", a));
  EXPECT_FALSE(TokensEqual("", a));
  EXPECT_FALSE(TokensEqual("", ""));  // no token is never a match
}

TEST(WebListen, OnlyThisMachinesNamesAndItsOwnPagesComeIn) {
  for (const char* host : {"localhost:8080", "localhost", "127.0.0.1:9000", "127.1.2.3", "[::1]:8080", "[::1]"}) {
    EXPECT_TRUE(HostNamesLoopback(host)) << host;
  }
  for (const char* host : {"", "evil.example:8080", "127.0.0.1.evil.example:80", "localhost.evil.example",
                           "10.0.0.1:8080", "[::2]:80", "0.0.0.0:8080"}) {
    EXPECT_FALSE(HostNamesLoopback(host)) << host;
  }
  EXPECT_TRUE(OriginMatchesHost("http://127.0.0.1:8080", "127.0.0.1:8080"));
  EXPECT_TRUE(OriginMatchesHost("http://localhost:9000", "localhost:9000"));
  EXPECT_FALSE(OriginMatchesHost("http://evil.example", "127.0.0.1:8080"));
  EXPECT_FALSE(OriginMatchesHost("http://127.0.0.1:8081", "127.0.0.1:8080"));
  EXPECT_FALSE(OriginMatchesHost("null", "127.0.0.1:8080"));
  EXPECT_FALSE(OriginMatchesHost("http://", ""));
}

TEST(WebListen, TheAddressToOpenCarriesTheToken) {
  std::string error;
  EXPECT_EQ(ViewerUrl(*ParseListenAddress("127.0.0.1:0", error), 41000, "", "box"), "http://127.0.0.1:41000/");
  EXPECT_EQ(ViewerUrl(*ParseListenAddress("[::1]:8080", error), 8080, "", "box"), "http://[::1]:8080/");
  EXPECT_EQ(ViewerUrl(*ParseListenAddress("0.0.0.0:8080", error), 8080, "abc", "box"), "http://box:8080/abc/");
  EXPECT_EQ(ViewerUrl(*ParseListenAddress("0.0.0.0:8080", error), 8080, "abc", ""), "http://0.0.0.0:8080/abc/");
  EXPECT_EQ(ViewerUrl(*ParseListenAddress("10.1.2.3:80", error), 80, "abc", "box"), "http://10.1.2.3:80/abc/");
}

}  // namespace
}  // namespace poolsim::ui
