#include <windows.h>

#include <dwmapi.h>
#include <io.h>

#include <cstdio>
#include <iostream>

#include "host/runner/platform/platform_window.h"

namespace vortane::runner {
namespace {

constexpr DWORD kImmersiveDarkMode = 20;  // DWMWA_USE_IMMERSIVE_DARK_MODE

// Diagnostic output goes to the console we now have.
void reopenStandardStreams() {
  FILE* ignored = nullptr;
  if (freopen_s(&ignored, "CONOUT$", "w", stdout) != 0) _dup2(_fileno(stdout), 1);
  if (freopen_s(&ignored, "CONOUT$", "w", stderr) != 0) _dup2(_fileno(stdout), 2);
  std::ios::sync_with_stdio();
}

}  // namespace

void attachParentConsole() {
  if (AttachConsole(ATTACH_PARENT_PROCESS)) {
    reopenStandardStreams();
    return;
  }
  if (IsDebuggerPresent() && AllocConsole()) reopenStandardStreams();
}

void applySystemTheme(void* nativeWindow) {
  DWORD light = 1;
  DWORD size = sizeof(light);
  if (RegGetValueW(
          HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
          L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &light, &size) != ERROR_SUCCESS) {
    return;
  }
  const BOOL dark = light == 0 ? TRUE : FALSE;
  DwmSetWindowAttribute(static_cast<HWND>(nativeWindow), kImmersiveDarkMode, &dark, sizeof(dark));
}

}  // namespace vortane::runner
