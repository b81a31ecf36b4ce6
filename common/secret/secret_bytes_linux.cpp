#include <sys/mman.h>
#include <unistd.h>

#include <cstring>

#include "common/secret/secret_bytes.h"

namespace vortane {

std::size_t secretPageSize() {
  return static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

void* mapSecretPages(std::size_t size, bool* locked) {
  void* pages = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (pages == MAP_FAILED) return nullptr;
  // Neither a core dump nor a child process gets them; both only help when they work.
  ::madvise(pages, size, MADV_DONTDUMP);
  ::madvise(pages, size, MADV_WIPEONFORK);
  // Without the privilege or the room to lock, the bytes still work; they may then be swapped.
  *locked = ::mlock(pages, size) == 0;
  return pages;
}

void unmapSecretPages(void* pages, std::size_t size, bool locked) {
  if (locked) ::munlock(pages, size);
  ::munmap(pages, size);
}

void wipeMemory(void* data, std::size_t size) {
  ::explicit_bzero(data, size);
}

}  // namespace vortane
