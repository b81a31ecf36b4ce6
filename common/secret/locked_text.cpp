#include "common/secret/locked_text.h"

#include <algorithm>

namespace vortane {

LockedText::LockedText() {
  lockMemory(bytes_.data(), bytes_.size());
}

LockedText::~LockedText() {
  wipe();
}

void LockedText::assign(const std::string& text) {
  wipe();
  size_ = std::min(text.size(), kCapacity);
  std::copy_n(text.data(), size_, bytes_.data());
}

void LockedText::wipe() {
  wipeMemory(bytes_.data(), bytes_.size());
  size_ = 0;
}

}  // namespace vortane
