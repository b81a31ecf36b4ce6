#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "common/pipes/pipes.h"

namespace vortane::testing_host {

// Serves a pipe (the UI pipe unless told otherwise) the way the host program does and records
// every value it receives.
// Destroy it only after the service it listens to has ended: a reader still connected to a
// running service would call into a destroyed object.
class HostDouble {
 public:
  // Returns once the pipe accepts connections.
  explicit HostDouble(const char* name = pipes::kUiPipe);
  // Stops the server the way the host program does: by writing -1 to its own pipe.
  ~HostDouble();
  HostDouble(const HostDouble&) = delete;
  HostDouble& operator=(const HostDouble&) = delete;

  // Waits until at least `count` values have arrived (or the time is up) and returns all of
  // them.
  std::vector<std::int32_t> waitForValues(std::size_t count, std::chrono::milliseconds timeout);
  std::vector<std::int32_t> values();
  // When each value arrived, in the same order.
  std::vector<std::chrono::steady_clock::time_point> arrivals();

 private:
  static void onValue(std::int32_t value, void* context);

  const char* name_;
  pipes::PipeServer server_;
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<std::int32_t> values_;
  std::vector<std::chrono::steady_clock::time_point> arrivals_;
  std::thread thread_;
};

// Sends a command to the service, retrying until its command pipe is served. 1 when sent.
int sendCommand(std::int32_t value, std::chrono::milliseconds timeout);

}  // namespace vortane::testing_host
