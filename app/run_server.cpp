#include "app/run_server.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <list>
#include <memory>
#include <thread>
#include <utility>

#include "app/interrupts.h"
#include "common/io_error.h"
#include "genomes/bank_memory.h"

namespace poolsim::app {
namespace {

// Each memory holds an inotify instance and a watch on every file it has read, and a user may
// have only 128 instances on many systems: a few memories for each server of a machine's cores.
constexpr size_t keptMemories = 8;
// Where the system does not say how many watches a user may hold.
constexpr size_t usualWatchLimit = 8192;

// The watches the memories of one server may hold between runs: the user's limit shared by as many
// servers as the machine has cores, and the rest of the user's programs. Past the limit a memory
// can no longer watch what it reads, and then reads each such file again at every birth.
size_t WatchBudget() {
  size_t limit = usualWatchLimit;
  if (std::FILE* file = std::fopen("/proc/sys/fs/inotify/max_user_watches", "r")) {
    unsigned long value = 0;
    if (std::fscanf(file, "%lu", &value) == 1 && value > 0) limit = value;
    std::fclose(file);
  }
  return limit / (std::max(1u, std::thread::hardware_concurrency()) + 1);
}

// No run takes more; a larger count is a caller out of step with the format.
constexpr unsigned long largestCount = 100000;

struct Request {
  std::string directory;
  std::string log;
  std::string memory;
  std::vector<std::string> arguments;
};

enum class Reading { request, end, malformed };

// One field up to its NUL byte; false when the input ends first.
bool ReadField(std::FILE* in, std::string& field) {
  field.clear();
  for (int c = std::getc(in); c != EOF; c = std::getc(in)) {
    if (c == '\0') return true;
    field.push_back(static_cast<char>(c));
  }
  return false;
}

Reading ReadRequest(std::FILE* in, Request& request) {
  std::string count;
  if (!ReadField(in, count)) return count.empty() && std::feof(in) ? Reading::end : Reading::malformed;
  char* end = nullptr;
  errno = 0;
  const unsigned long arguments = std::strtoul(count.c_str(), &end, 10);
  if (count.empty() || *end != '\0' || errno != 0 || arguments > largestCount) return Reading::malformed;
  if (!ReadField(in, request.directory) || !ReadField(in, request.log) || !ReadField(in, request.memory)) {
    return Reading::malformed;
  }
  request.arguments.assign(arguments, std::string());
  for (std::string& argument : request.arguments) {
    if (!ReadField(in, argument)) return Reading::malformed;
  }
  return Reading::request;
}

// The memories of the banks most recently run, the latest first.
class Memories {
 public:
  genomes::BankMemory* Recall(const std::string& name) {
    if (name.empty()) return nullptr;
    for (auto kept = kept_.begin(); kept != kept_.end(); ++kept) {
      if (kept->first == name) {
        kept_.splice(kept_.begin(), kept_, kept);
        return kept_.front().second.get();
      }
    }
    kept_.emplace_front(name, std::make_unique<genomes::BankMemory>());
    if (kept_.size() > keptMemories) kept_.pop_back();
    return kept_.front().second.get();
  }

  // After a run: the oldest memories go until the rest keep within the budget of watches (the
  // latest stays, whatever it holds).
  void Trim() {
    size_t watches = 0;
    for (const auto& kept : kept_) watches += kept.second->Watches();
    while (kept_.size() > 1 && watches > budget_) {
      watches -= kept_.back().second->Watches();
      kept_.pop_back();
    }
  }

 private:
  std::list<std::pair<std::string, std::unique_ptr<genomes::BankMemory>>> kept_;
  size_t budget_ = WatchBudget();
};

void FlushStandardStreams() {
  std::cout.flush();
  std::cerr.flush();
  std::fflush(stdout);
  std::fflush(stderr);
  // A write that failed (a full disk under the log) must not silence every later run.
  std::cout.clear();
  std::cerr.clear();
}

bool WriteAll(int fd, const std::string& text) {
  for (size_t done = 0; done < text.size();) {
    const ssize_t wrote = write(fd, text.data() + done, text.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return false;
    done += static_cast<size_t>(wrote);
  }
  return true;
}

// Runs one request in its directory with its log as standard output and error, and comes back to
// where the server started; the exit code, and the server's own message when it could not.
std::pair<int, std::string> CarryOut(const Request& request, int startDirectory, int nothing, int serverError,
                                     genomes::BankMemory* memory, ServedRun run) {
  if (chdir(request.directory.c_str()) != 0) {
    return {2, request.directory + ": cannot run there: " + common::IoErrorText(errno)};
  }
  const int log =
      request.log.empty() ? dup(nothing) : open(request.log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  std::pair<int, std::string> outcome;
  if (log < 0) {
    outcome = {2, request.log + ": cannot write the log: " + common::IoErrorText(errno)};
  } else {
    FlushStandardStreams();
    dup2(log, STDOUT_FILENO);
    dup2(log, STDERR_FILENO);
    close(log);
    outcome.first = run(request.arguments, memory);
    FlushStandardStreams();
    dup2(nothing, STDOUT_FILENO);
    dup2(serverError, STDERR_FILENO);
  }
  // The server must not keep a run's directory as its own: the caller may remove it.
  if (fchdir(startDirectory) != 0) {
    outcome = {outcome.first != 0 ? outcome.first : 2, "cannot go back to the starting directory"};
  }
  return outcome;
}

}  // namespace

int ServeRuns(int requestFd, int answerFd, ServedRun run) {
  std::FILE* requests = fdopen(requestFd, "r");
  const int startDirectory = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  const int nothing = open("/dev/null", O_RDWR | O_CLOEXEC);
  const int serverError = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
  if (requests == nullptr || startDirectory < 0 || nothing < 0 || serverError < 0) {
    std::cerr << "poolsim: --serve-runs: cannot set up: " << common::IoErrorText(errno) << "\n";
    return 1;
  }
  // The runs read nothing from the caller's requests, and write nothing into its answers.
  dup2(nothing, STDIN_FILENO);
  dup2(nothing, STDOUT_FILENO);
  Memories memories;
  Request request;
  while (true) {
    const Reading reading = ReadRequest(requests, request);
    if (reading == Reading::end) return 0;
    if (reading == Reading::malformed) {
      WriteAll(answerFd, "2 a request that is no COUNT DIRECTORY LOG MEMORY ARGUMENT... each ended by NUL\n");
      return 2;
    }
    const auto [code, message] =
        CarryOut(request, startDirectory, nothing, serverError, memories.Recall(request.memory), run);
    memories.Trim();
    if (!WriteAll(answerFd, std::to_string(code) + (message.empty() ? "" : " " + message) + "\n")) return 1;
    if (code != 0) return code;
    if (InterruptSignal() != 0) return 0;
  }
}

}  // namespace poolsim::app
