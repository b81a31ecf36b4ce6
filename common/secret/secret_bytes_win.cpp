#include <windows.h>

#include "common/secret/secret_bytes.h"

namespace vortane {

std::size_t secretPageSize() {
  SYSTEM_INFO system;
  GetSystemInfo(&system);
  return system.dwPageSize;
}

void* mapSecretPages(std::size_t size, bool* locked) {
  void* pages = VirtualAlloc(nullptr, size, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
  if (pages == nullptr) return nullptr;
  // Without the room to lock, the bytes still work; they may then be paged out.
  *locked = VirtualLock(pages, size) != FALSE;
  return pages;
}

void unmapSecretPages(void* pages, std::size_t size, bool locked) {
  if (locked) VirtualUnlock(pages, size);
  VirtualFree(pages, 0, MEM_RELEASE);
}

void wipeMemory(void* data, std::size_t size) {
  SecureZeroMemory(data, size);
}

}  // namespace vortane
