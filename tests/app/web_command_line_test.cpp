#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "files.h"
#include "run_poolsim.h"
#include "scratch_directory.h"

namespace poolsim::testing {
namespace {

const std::filesystem::path poolsim = BuiltProgram("poolsim");

TEST(WebCommandLine, RefusesWhatTheWebDisplayCannotDo) {
  struct Case {
    const char* arguments;
    const char* errorPart;
  };
  const Case cases[] = {
      {"--display=none --cycles=1 --listen=127.0.0.1:8080", "--display=web"},
      {"--display=none --cycles=1 --web-readonly", "--display=web"},
      {"--cycles=1 --listen=0.0.0.0:80", "--display=web"},
      {"--display=web --listen=8080", "ADDR:PORT"},
      {"--display=web --listen=example.org:8080", "no IP address"},
      {"--display=web --listen=127.0.0.1:70000", "port"},
      {"--display=web --keys=Cell.1", "--keys"},
  };
  for (const Case& c : cases) {
    ScratchDirectory dir;
    WriteFile(dir.path / "Cell.1", "NOP\n");
    const ProgramRun run = RunIn(dir.path, poolsim, c.arguments);
    EXPECT_EQ(run.exitCode, 2) << c.arguments;
    EXPECT_NE(run.err.find(c.errorPart), std::string::npos) << c.arguments << ": " << run.err;
  }
}

TEST(WebCommandLine, HelpTellsOfTheWebDisplay) {
  ScratchDirectory dir;
  const ProgramRun run = RunIn(dir.path, poolsim, "--help");
  EXPECT_EQ(run.exitCode, 0);
  for (const char* part : {"web", "--listen", "--web-readonly", "127.0.0.1:8080", "token"}) {
    EXPECT_NE(run.out.find(part), std::string::npos) << part;
  }
}

#ifdef POOLSIM_HAVE_WEB
// An address that is taken is the run's failure, as a window that cannot open is.
TEST(WebCommandLine, AnAddressInUseEndsTheRunBeforeItStarts) {
  const int holder = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(holder, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  ASSERT_EQ(bind(holder, reinterpret_cast<sockaddr*>(&address), size), 0);
  ASSERT_EQ(listen(holder, 1), 0);
  ASSERT_EQ(getsockname(holder, reinterpret_cast<sockaddr*>(&address), &size), 0);
  const std::string port = std::to_string(ntohs(address.sin_port));

  ScratchDirectory dir;
  WriteFile(dir.path / "Cell.1", "NOP\n");
  const ProgramRun run = RunIn(dir.path, poolsim, "--display=web --quiet --listen=127.0.0.1:" + port);
  close(holder);
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.out.find("VGA: the web display cannot be opened: cannot listen on 127.0.0.1:" + port),
            std::string::npos)
      << run.out;
}
#endif

}  // namespace
}  // namespace poolsim::testing
