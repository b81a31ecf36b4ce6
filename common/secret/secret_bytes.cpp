#include "common/secret/secret_bytes.h"

#include <utility>

namespace vortane {

SecretBytes::SecretBytes(std::size_t capacity) {
  const std::size_t page = secretPageSize();
  const std::size_t wanted = (capacity + 1 + page - 1) / page * page;
  void* pages = mapSecretPages(wanted, &locked_);
  if (pages == nullptr) return;
  bytes_ = static_cast<std::uint8_t*>(pages);
  mapped_ = wanted;
  capacity_ = capacity;
}

SecretBytes::~SecretBytes() {
  release();
}

SecretBytes::SecretBytes(SecretBytes&& other) noexcept
    : bytes_(std::exchange(other.bytes_, nullptr)),
      capacity_(std::exchange(other.capacity_, 0)),
      size_(std::exchange(other.size_, 0)),
      mapped_(std::exchange(other.mapped_, 0)),
      locked_(std::exchange(other.locked_, false)) {}

SecretBytes& SecretBytes::operator=(SecretBytes&& other) noexcept {
  if (this != &other) {
    release();
    bytes_ = std::exchange(other.bytes_, nullptr);
    capacity_ = std::exchange(other.capacity_, 0);
    size_ = std::exchange(other.size_, 0);
    mapped_ = std::exchange(other.mapped_, 0);
    locked_ = std::exchange(other.locked_, false);
  }
  return *this;
}

bool SecretBytes::push(std::uint8_t byte) {
  if (bytes_ == nullptr || size_ == capacity_) return false;
  bytes_[size_++] = byte;
  return true;
}

void SecretBytes::resize(std::size_t size) {
  size_ = size < capacity_ ? size : capacity_;
  if (bytes_ != nullptr) bytes_[size_] = 0;
}

void SecretBytes::wipe() {
  if (bytes_ != nullptr) wipeMemory(bytes_, mapped_);
  size_ = 0;
}

void SecretBytes::release() {
  if (bytes_ == nullptr) return;
  wipe();
  unmapSecretPages(bytes_, mapped_, locked_);
  bytes_ = nullptr;
  capacity_ = 0;
  mapped_ = 0;
  locked_ = false;
}

}  // namespace vortane
