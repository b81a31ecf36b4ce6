#include <windows.h>

#include <string>

#include "common/result/result.h"

namespace vortane {

std::string systemMessage(int error) {
  char buffer[512];
  const DWORD length =
      FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                     static_cast<DWORD>(error), 0, buffer, sizeof(buffer), nullptr);
  std::string text(buffer, length);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == '.')) {
    text.pop_back();
  }
  return text.empty() ? "system error " + std::to_string(error) : text;
}

std::string lastSystemMessage() {
  return systemMessage(static_cast<int>(GetLastError()));
}

}  // namespace vortane
