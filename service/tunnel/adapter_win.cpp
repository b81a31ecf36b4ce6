#include <windows.h>

#include <array>

#include "service/tunnel/adapter.h"

namespace vortane {
namespace {

// Every one must be present, even those never called: a partial library is not the driver
// we expect.
constexpr std::array<const char*, 14> kEntryPoints = {
    "WintunCreateAdapter",
    "WintunCloseAdapter",
    "WintunOpenAdapter",
    "WintunGetAdapterLUID",
    "WintunGetRunningDriverVersion",
    "WintunDeleteDriver",
    "WintunSetLogger",
    "WintunStartSession",
    "WintunEndSession",
    "WintunGetReadWaitEvent",
    "WintunReceivePacket",
    "WintunReleaseReceivePacket",
    "WintunAllocateSendPacket",
    "WintunSendPacket",
};

struct WintunLibrary {
  HMODULE module = nullptr;
  std::array<FARPROC, kEntryPoints.size()> entries{};

  ~WintunLibrary() { release(); }
  void release() {
    if (module != nullptr) FreeLibrary(module);
    module = nullptr;
    entries.fill(nullptr);
  }
};

WintunLibrary& library() {
  static WintunLibrary instance;
  return instance;
}

}  // namespace

int loadWintun() {
  WintunLibrary& wintun = library();
  if (wintun.module != nullptr) return 0;
  // Never the current directory or PATH: a planted DLL would run with our rights.
  const HMODULE module = LoadLibraryExW(
      L"wintun.dll", nullptr, LOAD_LIBRARY_SEARCH_APPLICATION_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (module == nullptr) return -1;
  wintun.module = module;
  for (std::size_t i = 0; i < kEntryPoints.size(); ++i) {
    wintun.entries[i] = GetProcAddress(module, kEntryPoints[i]);
    if (wintun.entries[i] == nullptr) {
      const DWORD error = GetLastError();
      wintun.release();
      SetLastError(error);
      return -1;
    }
  }
  return 0;
}

int unloadWintun() {
  library().release();
  return 0;
}

}  // namespace vortane
