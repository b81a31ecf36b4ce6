#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include "common/process/process_parts.h"
#include "host/bridge/detached_start_linux.h"
#include "host/bridge/service_process.h"

namespace vortane::bridge {
namespace {

constexpr const char* kServiceName = "vortane-any";

// One end of a pipe or socket pair, closed when it goes.
class Descriptor {
 public:
  Descriptor() = default;
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() { close(); }

  int get() const { return fd_; }
  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  // Both ends of a new pair, from `make` (which fills two descriptors).
  template <typename Make>
  static bool pair(Descriptor* ends, Make make) {
    int fds[2];
    if (make(fds) != 0) return false;
    ends[0].fd_ = fds[0];
    ends[1].fd_ = fds[1];
    return true;
  }

 private:
  int fd_ = -1;
};

using Directory = std::unique_ptr<DIR, int (*)(DIR*)>;

std::string readLink(const std::string& path) {
  char target[PATH_MAX];
  const ssize_t length = ::readlink(path.c_str(), target, sizeof(target) - 1);
  return length > 0 ? std::string(target, static_cast<std::size_t>(length)) : std::string();
}

// The first argument a process was started with.
std::string firstArgument(const std::string& procDir) {
  std::ifstream file(procDir + "/cmdline", std::ios::binary);
  std::string first;
  std::getline(file, first, '\0');
  return first;
}

// The real user of a process, from its status (readable even when the rest of /proc is not).
bool realUser(const std::string& procDir, uid_t* uid) {
  std::ifstream file(procDir + "/status");
  for (std::string line; std::getline(file, line);) {
    if (line.rfind("Uid:", 0) == 0) {
      *uid = static_cast<uid_t>(std::strtoul(line.c_str() + 4, nullptr, 10));
      return true;
    }
  }
  return false;
}

// Whether the process in `procDir` runs `path` for this user. A program that gained privileges
// at its start hides its executable link from its own user; we start the service by its full
// path, so its first argument then names it.
bool isOurService(const std::string& procDir, const std::string& path) {
  uid_t uid = 0;
  if (!realUser(procDir, &uid) || uid != ::getuid()) return false;
  const std::string exe = readLink(procDir + "/exe");
  if (!exe.empty()) return exe == path;
  return errno == EACCES && firstArgument(procDir) == path;
}

// A pidfd for `pid` once it is known to run our `path`: a pid checked after the pidfd was
// opened cannot have been reused in between, so the pidfd watches our service or nothing.
StartedService openIfOurs(pid_t pid, const std::string& path) {
  const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (pidfd < 0) return {};
  if (!isOurService("/proc/" + std::to_string(pid), path)) {
    ::close(pidfd);
    return {};
  }
  return StartedService(pidfd, pid);
}

// In the grandchild: standard input from the pipe, then the program. On failure the error
// number goes back through `report`, which closes by itself when the program starts.
[[noreturn]] void execService(const char* path, char* const* argv, int input, int report) {
  if (::dup2(input, STDIN_FILENO) >= 0) ::execv(path, argv);
  const int error = errno;
  while (::write(report, &error, sizeof(error)) < 0 && errno == EINTR) {
  }
  ::_exit(127);
}

}  // namespace

std::string servicePathBesideProgram() {
  return process::runningProgramFolder() + "/" + kServiceName;
}

bool startDetached(const std::string& path, const std::vector<std::string>& arguments,
                   const std::string& stdinText) {
  return startDetachedWith({&::fork, &::fork}, path, arguments, stdinText);
}

std::optional<StartedService> launchService(const std::string& path,
                                            const std::vector<std::string>& arguments,
                                            const std::string& stdinText) {
  pid_t pid = 0;
  if (!startDetachedWith({&::fork, &::fork}, path, arguments, stdinText, &pid)) {
    return std::nullopt;
  }
  if (pid <= 0) return StartedService();
  // A service that is already gone is watched as ended at once; it ran our program, as the
  // double fork's report says, so its last words still count.
  StartedService service = openIfOurs(pid, path);
  if (!service.watchable()) return StartedService(StartedService::kNone, pid);
  return service;
}

StartedService::~StartedService() {
  if (process_ != kNone) ::close(static_cast<int>(process_));
}

std::optional<StartedService::Ended> StartedService::waitEnded(const StopEvent& stop) const {
  if (process_ == kNone) return Ended{};
  // Not our child, so no exit code: a pidfd only says that the process is gone.
  pollfd waits[2] = {{static_cast<int>(process_), POLLIN, 0},
                     {static_cast<int>(stop.handle()), POLLIN, 0}};
  for (;;) {
    if (stop.fired()) return std::nullopt;
    if (::poll(waits, 2, -1) < 0 && errno != EINTR) return std::nullopt;
    if (waits[0].revents != 0) return Ended{};
  }
}

bool adapterLibraryFound(const std::string&) {
  return true;
}

bool startDetachedWith(const ForkCalls& forks, const std::string& path,
                       const std::vector<std::string>& arguments, const std::string& stdinText,
                       pid_t* servicePid) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(path.c_str()));
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  // Standard input is a socket so that our writes can refuse SIGPIPE.
  Descriptor input[2];
  Descriptor report[2];
  Descriptor made[2];  // the service's process id, from the middle process
  if (!Descriptor::pair(
          input,
          [](int* fds) { return ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds); }) ||
      !Descriptor::pair(report, [](int* fds) { return ::pipe2(fds, O_CLOEXEC); }) ||
      !Descriptor::pair(made, [](int* fds) { return ::pipe2(fds, O_CLOEXEC); })) {
    return false;
  }
  // Two forks: the service becomes a child of the system, so nobody has to reap it and it
  // outlives us. Between fork and exec only calls that are safe there.
  // The middle process says by its exit code whether the service's process was made.
  const pid_t middle = forks.outer();
  if (middle == 0) {
    const pid_t service = forks.inner();
    if (service == 0) execService(path.c_str(), argv.data(), input[0].get(), report[1].get());
    if (service > 0) {
      while (::write(made[1].get(), &service, sizeof(service)) < 0 && errno == EINTR) {
      }
    }
    ::_exit(service > 0 ? 0 : 1);
  }
  input[0].close();
  report[1].close();
  made[1].close();
  int status = 0;
  if (middle > 0) {
    while (::waitpid(middle, &status, 0) < 0 && errno == EINTR) {
    }
  }
  int error = 0;
  ssize_t got;
  do {
    got = ::read(report[0].get(), &error, sizeof(error));
  } while (got < 0 && errno == EINTR);
  const bool forked = middle > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  const bool started = forked && got == 0;
  if (started && servicePid != nullptr) {
    pid_t pid = 0;
    while ((got = ::read(made[0].get(), &pid, sizeof(pid))) < 0 && errno == EINTR) {
    }
    *servicePid = got == static_cast<ssize_t>(sizeof(pid)) ? pid : 0;
  }
  if (started) process::writeAll(input[1].get(), stdinText);
  return started;
}

std::vector<long> findServiceProcesses(const std::string& path) {
  std::vector<long> found;
  const Directory proc(::opendir("/proc"), ::closedir);
  if (!proc) return found;
  while (const dirent* entry = ::readdir(proc.get())) {
    char* end = nullptr;
    const long pid = std::strtol(entry->d_name, &end, 10);
    if (pid <= 0 || *end != '\0' || pid == ::getpid()) continue;
    if (isOurService(std::string("/proc/") + entry->d_name, path)) found.push_back(pid);
  }
  return found;
}

bool isServiceOrSelf(long processId, const std::string& path) {
  return processId > 0 &&
         (processId == ::getpid() || isOurService("/proc/" + std::to_string(processId), path));
}

std::vector<StartedService> openRunningServices(const std::string& path) {
  std::vector<StartedService> running;
  for (const long pid : findServiceProcesses(path)) {
    StartedService service = openIfOurs(static_cast<pid_t>(pid), path);
    if (service.watchable()) running.push_back(std::move(service));
  }
  return running;
}

int terminateServiceProcesses(const std::string& path) {
  int ended = 0;
  for (const long pid : findServiceProcesses(path)) {
    if (::kill(static_cast<pid_t>(pid), SIGKILL) == 0) ++ended;
  }
  return ended;
}

}  // namespace vortane::bridge
