#include "tests/support/host/host_double.h"

#include "common/pipes/pipe_os.h"

namespace vortane::testing_host {
namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

constexpr milliseconds kRetry{20};
constexpr milliseconds kReadyTimeout{10000};

// Connects and leaves without writing: proves the server is up and delivers nothing.
bool serverAnswers(const char* name) {
  return pipes::PipeConnection(pipes::os::openClient(name)).valid();
}

}  // namespace

HostDouble::HostDouble(const char* name)
    : name_(name), thread_([this] { server_.serve(name_, onValue, this); }) {
  const auto deadline = Clock::now() + kReadyTimeout;
  while (!serverAnswers(name_) && Clock::now() < deadline) {
    std::this_thread::sleep_for(kRetry);
  }
}

HostDouble::~HostDouble() {
  server_.stop();
  pipes::writePipeValue(name_, -1, nullptr);
  thread_.join();
}

void HostDouble::onValue(std::int32_t value, void* context) {
  auto* self = static_cast<HostDouble*>(context);
  {
    const std::lock_guard lock(self->mutex_);
    self->values_.push_back(value);
    self->arrivals_.push_back(std::chrono::steady_clock::now());
  }
  self->arrived_.notify_all();
}

std::vector<std::int32_t> HostDouble::waitForValues(std::size_t count, milliseconds timeout) {
  std::unique_lock lock(mutex_);
  arrived_.wait_for(lock, timeout, [&] { return values_.size() >= count; });
  return values_;
}

std::vector<std::int32_t> HostDouble::values() {
  const std::lock_guard lock(mutex_);
  return values_;
}

std::vector<std::chrono::steady_clock::time_point> HostDouble::arrivals() {
  const std::lock_guard lock(mutex_);
  return arrivals_;
}

int sendCommand(std::int32_t value, milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    if (pipes::writePipeValue(pipes::kCommandPipe, value, nullptr) == 1) return 1;
    if (Clock::now() >= deadline) return 0;
    std::this_thread::sleep_for(kRetry);
  }
}

}  // namespace vortane::testing_host
