#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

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
  for (;;) {
    int raw = 0;
    if (::waitpid(state_->pid, &raw, WNOHANG) == state_->pid) {
      state_->status = exitStatus(raw);
      return state_->status;
    }
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(kPoll);
  }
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
