#include <windows.h>

#include "common/secret/locked_text.h"

namespace vortane {

void lockMemory(void* data, std::size_t size) {
  // Without the room to lock, the text still works; it may then be paged out.
  VirtualLock(data, size);
}

void wipeMemory(void* data, std::size_t size) {
  SecureZeroMemory(data, size);
}

}  // namespace vortane
