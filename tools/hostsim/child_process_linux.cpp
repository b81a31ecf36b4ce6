#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <thread>

#include "common/process/process_parts.h"
#include "tools/hostsim/child_process.h"

extern char** environ;

namespace vortane::hostsim {

struct ChildProcess::State {
  pid_t pid = -1;
  std::optional<int> status;
};

namespace {

constexpr std::chrono::milliseconds kPoll{10};

int exitStatus(int raw) {
  if (WIFEXITED(raw)) return WEXITSTATUS(raw);
  return 128 + WTERMSIG(raw);
}

}  // namespace

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& arguments,
                           const std::string& input)
    : state_(std::make_unique<State>()) {
  int pipeFds[2];
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) return;
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[0], STDIN_FILENO);
  pid_t pid = -1;
  if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ) == 0) {
    state_->pid = pid;
  }
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipeFds[0]);
  // The child may never read: a write to a closed pipe must not kill us.
  const auto previous = ::signal(SIGPIPE, SIG_IGN);
  if (state_->pid > 0) process::writeAll(pipeFds[1], input);
  ::signal(SIGPIPE, previous);
  ::close(pipeFds[1]);
}

ChildProcess::~ChildProcess() {
  kill();
}

bool ChildProcess::started() const {
  return state_->pid > 0;
}

std::optional<int> ChildProcess::wait(std::chrono::milliseconds timeout) {
  if (state_->status || !started()) return state_->status;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // Our own child: its pid is ours until we reap it, and the pidfd wakes us the moment it ends.
  const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, state_->pid, 0));
  for (;;) {
    int raw = 0;
    if (::waitpid(state_->pid, &raw, WNOHANG) == state_->pid) {
      state_->status = exitStatus(raw);
      break;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    if (pidfd >= 0) {
      pollfd ended{pidfd, POLLIN, 0};
      ::poll(&ended, 1, static_cast<int>(left.count()));
    } else {
      std::this_thread::sleep_for(kPoll);
    }
  }
  if (pidfd >= 0) ::close(pidfd);
  return state_->status;
}

void ChildProcess::kill() {
  if (!started() || state_->status) return;
  ::kill(state_->pid, SIGKILL);
  int raw = 0;
  if (::waitpid(state_->pid, &raw, 0) == state_->pid) state_->status = exitStatus(raw);
}

std::string programDirectory() {
  return process::runningProgramFolder();
}

}  // namespace vortane::hostsim
