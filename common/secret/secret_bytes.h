#pragma once

// Bytes that must not leak: the PIN, its digest, the keys made from it. They live in pages of
// their own, locked so that they never reach the swap file and left out of core dumps; the
// object cannot be copied, only moved (the pages go with it), and its bytes are wiped when it
// goes and whenever its owner says so.

#include <cstddef>
#include <cstdint>

namespace vortane {

class SecretBytes {
 public:
  SecretBytes() = default;
  // Room for `capacity` bytes (and a zero after them, so that text can be read in place).
  explicit SecretBytes(std::size_t capacity);
  ~SecretBytes();
  SecretBytes(SecretBytes&& other) noexcept;
  SecretBytes& operator=(SecretBytes&& other) noexcept;
  SecretBytes(const SecretBytes&) = delete;
  SecretBytes& operator=(const SecretBytes&) = delete;

  std::uint8_t* data() { return bytes_; }
  const std::uint8_t* data() const { return bytes_; }
  // The bytes as text, ending at the zero after them.
  const char* text() const { return reinterpret_cast<const char*>(bytes_); }
  std::size_t size() const { return size_; }
  std::size_t capacity() const { return capacity_; }
  bool empty() const { return size_ == 0; }
  // Whether the system locked the pages (without the privilege or the room it may not; the
  // bytes then work all the same).
  bool locked() const { return locked_; }

  // Appends one byte; false when there is no room (or no memory).
  bool push(std::uint8_t byte);
  // Says how many of the bytes are in use (at most the capacity).
  void resize(std::size_t size);
  // Overwrites every byte, in a way the compiler may not drop; the size becomes 0.
  void wipe();

 private:
  void release();

  std::uint8_t* bytes_ = nullptr;
  std::size_t capacity_ = 0;
  std::size_t size_ = 0;
  std::size_t mapped_ = 0;  // whole pages
  bool locked_ = false;
};

// The platform's part: whole pages of their own, locked where the system allows it, and a wipe
// the compiler keeps.
void* mapSecretPages(std::size_t size, bool* locked);
void unmapSecretPages(void* pages, std::size_t size, bool locked);
void wipeMemory(void* data, std::size_t size);
std::size_t secretPageSize();

}  // namespace vortane
