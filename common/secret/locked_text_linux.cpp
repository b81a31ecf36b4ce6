#include <openssl/crypto.h>
#include <sys/mman.h>

#include "common/secret/locked_text.h"

namespace vortane {

void lockMemory(void* data, std::size_t size) {
  // Without the privilege or the room to lock, the text still works; it may then be swapped.
  ::mlock(data, size);
}

void wipeMemory(void* data, std::size_t size) {
  OPENSSL_cleanse(data, size);
}

}  // namespace vortane
