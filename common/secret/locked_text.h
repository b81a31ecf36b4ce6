#pragma once

// Text that never reaches the swap file and is wiped when it goes: the PIN, held in memory for
// as long as the run may have to make its tunnel again.

#include <array>
#include <cstddef>
#include <string>

namespace vortane {

class LockedText {
 public:
  static constexpr std::size_t kCapacity = 256;

  LockedText();
  ~LockedText();
  LockedText(const LockedText&) = delete;
  LockedText& operator=(const LockedText&) = delete;

  // Keeps the first kCapacity bytes of `text`.
  void assign(const std::string& text);
  // A copy for one use (a provider's start takes its own).
  std::string copy() const { return std::string(bytes_.data(), size_); }
  void wipe();

 private:
  std::array<char, kCapacity> bytes_{};
  std::size_t size_ = 0;
};

// The platform's part: keeps the pages of [data, data + size) in memory, and overwrites them
// in a way the compiler may not drop.
void lockMemory(void* data, std::size_t size);
void wipeMemory(void* data, std::size_t size);

}  // namespace vortane
