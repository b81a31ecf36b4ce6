#pragma once

// An in-memory packet device: packets queued here are what the pump reads "from the system";
// what the pump writes is kept in order.

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <vector>

#include "common/threads/wake_event.h"
#include "service/tunnel/adapter/adapter.h"

namespace vortane::testing_device {

using Packet = std::vector<std::uint8_t>;

class MemoryDevice final : public Adapter {
 public:
  void queueToRead(Packet packet) {
    {
      const std::lock_guard lock(mutex_);
      toRead_.push_back(std::move(packet));
      readable_.signal();
    }
    changed_.notify_all();
  }
  std::vector<Packet> written() {
    const std::lock_guard lock(mutex_);
    return written_;
  }
  // Waits until `count` packets were written (or the time is up).
  bool awaitWritten(std::size_t count, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return written_.size() >= count; });
  }

  int read(std::uint8_t* buffer, int capacity) override {
    const std::lock_guard lock(mutex_);
    if (toRead_.empty()) {
      readable_.clear();
      return kNoPacket;
    }
    const Packet& packet = toRead_.front();
    const int size =
        static_cast<int>(packet.size()) < capacity ? static_cast<int>(packet.size()) : capacity;
    std::memcpy(buffer, packet.data(), static_cast<std::size_t>(size));
    toRead_.pop_front();
    return size;
  }
  int write(const std::uint8_t* data, int length) override {
    {
      const std::lock_guard lock(mutex_);
      written_.emplace_back(data, data + length);
    }
    changed_.notify_all();
    return length;
  }
  std::intptr_t readHandle() const override { return readable_.handle(); }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Packet> toRead_;
  WakeEvent readable_;  // signalled while toRead_ holds packets
  std::vector<Packet> written_;
};

}  // namespace vortane::testing_device
