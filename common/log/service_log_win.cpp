#include <windows.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "common/log/service_log.h"

namespace vortane::servicelog {

std::string systemLogFile() {
  wchar_t data[MAX_PATH];
  const DWORD length = GetEnvironmentVariableW(L"ProgramData", data, MAX_PATH);
  const std::filesystem::path base =
      length > 0 && length < MAX_PATH ? std::filesystem::path(data) : L"C:\\ProgramData";
  const std::filesystem::path folder = base / L"Vortane";
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  const std::u8string text = (folder / L"vortane.log").u8string();
  return std::string(text.begin(), text.end());
}

bool writeJournal(std::string_view /*line*/) {
  return false;
}

}  // namespace vortane::servicelog
