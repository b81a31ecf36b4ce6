#pragma once

// Where the packet pump takes packets from and puts them: the virtual adapter, or a stand-in
// in tests. One thread reads and waits, another writes.

#include <cstdint>

namespace vortane {

class PacketDevice {
 public:
  virtual ~PacketDevice() = default;
  // A packet's length (cut to `capacity`), or -1; lastError() then tells why (kRingEmpty when
  // none is waiting).
  virtual int read(std::uint8_t* buffer, int capacity) = 0;
  virtual int lastError() = 0;
  // `length` when queued, -1 when there was no room. A packet may be held back until flush().
  virtual int write(const std::uint8_t* data, int length) = 0;
  virtual void flush() {}
  // 1 when a packet may be waiting, 0 when `milliseconds` passed.
  virtual int wait(int milliseconds) = 0;
};

// The process's virtual adapter.
class AdapterDevice final : public PacketDevice {
 public:
  int read(std::uint8_t* buffer, int capacity) override;
  int lastError() override;
  int write(const std::uint8_t* data, int length) override;
  void flush() override;
  int wait(int milliseconds) override;
};

}  // namespace vortane
