#include <windows.h>

#include <vector>

#include "common/threads/wait_handles.h"

namespace vortane {

int waitForAny(const std::intptr_t* handles, int count, WaitDeadline deadline) {
  std::vector<HANDLE> objects(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) objects[i] = reinterpret_cast<HANDLE>(handles[i]);
  const int ms = millisecondsUntil(deadline);
  const DWORD woke = WaitForMultipleObjects(static_cast<DWORD>(count), objects.data(), FALSE,
                                            ms < 0 ? INFINITE : static_cast<DWORD>(ms));
  if (woke == WAIT_TIMEOUT) return -1;
  if (woke >= WAIT_OBJECT_0 && woke < WAIT_OBJECT_0 + static_cast<DWORD>(count)) {
    return static_cast<int>(woke - WAIT_OBJECT_0);
  }
  return -2;
}

}  // namespace vortane
