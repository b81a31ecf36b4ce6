#pragma once

// How many threads this process runs now, where the system tells (Linux); nothing elsewhere.

#include <chrono>
#include <filesystem>
#include <optional>
#include <thread>

namespace vortane::testing_support {

inline std::optional<int> threadCount() {
#ifdef _WIN32
  return std::nullopt;
#else
  int count = 0;
  for ([[maybe_unused]] const auto& entry :
       std::filesystem::directory_iterator("/proc/self/task")) {
    ++count;
  }
  return count;
#endif
}

// Waits up to `limit` for the count to come down to `expected` (threads of the pipe library
// that served a connection end when their peer closes it, a moment later). The last count.
inline std::optional<int> threadCountSettlingAt(int expected, std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  std::optional<int> count = threadCount();
  while (count && *count != expected && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    count = threadCount();
  }
  return count;
}

}  // namespace vortane::testing_support
