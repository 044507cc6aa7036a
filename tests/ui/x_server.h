// A private X server (Xvfb) for the window tests, the tools that drive it (xdotool) and read it
// back (ImageMagick's import), and the screen as RGB pixels.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace poolsim::testing {

inline bool ProgramInstalled(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::istringstream folders(path != nullptr ? path : "/usr/bin:/bin");
  std::string folder;
  while (std::getline(folders, folder, ':')) {
    if (!folder.empty() && access((folder + "/" + name).c_str(), X_OK) == 0) return true;
  }
  return false;
}

// The missing one of the programs a window test needs, or "" when all are there.
inline std::string MissingWindowTool() {
  for (const char* tool : {"Xvfb", "xdotool", "import"}) {
    if (!ProgramInstalled(tool)) return tool;
  }
  return "";
}

// Runs a command with the shell, standard output captured; the exit status in `status`.
inline std::string Capture(const std::string& command, int* status = nullptr) {
  std::string out;
  std::FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[4096];
  size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, got);
  const int result = pclose(pipe);
  if (status != nullptr) *status = WIFEXITED(result) ? WEXITSTATUS(result) : -1;
  return out;
}

struct Rgb8 {
  uint8_t red = 0, green = 0, blue = 0;
  bool operator==(const Rgb8&) const = default;
};

// The whole screen of an X server, as taken by one screenshot.
struct ScreenShot {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgb;  // three bytes a pixel, row after row
  Rgb8 At(int x, int y) const {
    if (x < 0 || y < 0 || x >= width || y >= height) return {};
    const size_t i = (static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 3;
    return {rgb[i], rgb[i + 1], rgb[i + 2]};
  }
};

// Xvfb on a display number it picks itself (so tests may run side by side), stopped by the
// destructor. Check Running() before use.
class XServer {
 public:
  XServer(int width, int height) : width_(width), height_(height) {
    int fds[2];
    if (pipe(fds) != 0) return;
    const std::string fd = std::to_string(fds[1]);
    const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    const char* argv[] = {"Xvfb",         "-displayfd", fd.c_str(), "-screen",  "0",
                          screen.c_str(), "-nolisten",  "tcp",      "-noreset", nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const int spawned = posix_spawnp(&pid_, "Xvfb", &actions, nullptr, const_cast<char* const*>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (spawned != 0) {
      pid_ = -1;
      close(fds[0]);
      return;
    }
    // Xvfb writes the display number once it accepts connections.
    std::string number;
    char c = 0;
    while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    if (!number.empty()) display_ = ":" + number;
  }
  ~XServer() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  XServer(const XServer&) = delete;
  XServer& operator=(const XServer&) = delete;

  bool Running() const { return !display_.empty(); }
  const std::string& Display() const { return display_; }
  int Width() const { return width_; }
  int Height() const { return height_; }

  // A shell command prefix that talks to this server.
  std::string Env() const { return "DISPLAY=" + display_ + " "; }

  // The whole screen; empty (width 0) when the screenshot failed.
  // `file` is scratch space for the raw pixels.
  ScreenShot Shot(const std::filesystem::path& file) const {
    int status = -1;
    Capture("import -display " + display_ + " -window root -depth 8 'rgb:" + file.string() + "' 2>/dev/null", &status);
    ScreenShot shot;
    if (status != 0) return shot;
    std::ifstream in(file, std::ios::binary);
    shot.rgb.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    std::filesystem::remove(file);
    if (shot.rgb.size() != static_cast<size_t>(width_) * static_cast<size_t>(height_) * 3) {
      shot.rgb.clear();
      return shot;
    }
    shot.width = width_;
    shot.height = height_;
    return shot;
  }

 private:
  int width_;
  int height_;
  pid_t pid_ = -1;
  std::string display_;
};

// Where a window lies on the screen, from xdotool; width 0 when no window has that name.
struct WindowGeometry {
  int x = 0, y = 0, width = 0, height = 0;
};

inline WindowGeometry FindWindow(const XServer& server, const std::string& name) {
  // --sync waits for the window to appear, so bound it with timeout.
  const std::string out = Capture(server.Env() + "timeout 10 xdotool search --sync --onlyvisible --name '^" + name +
                                  "$' getwindowgeometry --shell 2>/dev/null");
  WindowGeometry geometry;
  std::istringstream lines(out);
  std::string line;
  while (std::getline(lines, line)) {
    const size_t equals = line.find('=');
    if (equals == std::string::npos) continue;
    const std::string key = line.substr(0, equals);
    const int value = std::atoi(line.c_str() + equals + 1);
    if (key == "X") geometry.x = value;
    if (key == "Y") geometry.y = value;
    if (key == "WIDTH") geometry.width = value;
    if (key == "HEIGHT") geometry.height = value;
  }
  return geometry;
}

}  // namespace poolsim::testing
