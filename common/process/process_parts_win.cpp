#include <windows.h>

#include "common/process/process_parts.h"
#include "common/text/wide_text.h"

namespace vortane::process {

std::string runningProgramPath() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return {};
    if (length < path.size()) {
      path.resize(length);
      return text::narrow(path);
    }
    path.resize(path.size() * 2);
  }
}

int readStandardInputByte() {
  // A GUI program's standard input is the pipe its starter handed over, if any.
  const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  unsigned char byte = 0;
  DWORD count = 0;
  if (input == nullptr || input == INVALID_HANDLE_VALUE ||
      !ReadFile(input, &byte, 1, &count, nullptr) || count != 1) {
    return -1;
  }
  return byte;
}

bool writeAll(std::intptr_t pipe, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    DWORD written = 0;
    if (!WriteFile(reinterpret_cast<HANDLE>(pipe), text.data() + done,
                   static_cast<DWORD>(text.size() - done), &written, nullptr) ||
        written == 0) {
      return false;
    }
    done += written;
  }
  return true;
}

std::wstring quotedArgument(const std::wstring& argument) {
  if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    return argument;
  }
  std::wstring result = L"\"";
  std::size_t backslashes = 0;
  for (const wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    result.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    result += c;
  }
  result.append(backslashes * 2, L'\\');
  return result + L"\"";
}

std::wstring commandLine(const std::string& program, const std::vector<std::string>& arguments) {
  std::wstring line = quotedArgument(text::widen(program));
  for (const std::string& argument : arguments)
    line += L" " + quotedArgument(text::widen(argument));
  return line;
}

}  // namespace vortane::process
