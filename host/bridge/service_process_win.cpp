#include <windows.h>

#include <psapi.h>

#include <string>

#include "common/process/process_parts.h"
#include "common/text/wide_text.h"
#include "host/bridge/service_process.h"

namespace vortane::bridge {
namespace {

using text::narrow;
using text::widen;

constexpr const wchar_t* kServiceName = L"VORTANE\u1D43\u207F\u02B8.exe";
constexpr DWORD kMostProcesses = 1024;

// Paths name the same file whatever their case and whichever slash separates their folders.
std::wstring withBackslashes(std::wstring path) {
  for (wchar_t& c : path) {
    if (c == L'/') c = L'\\';
  }
  return path;
}

bool samePath(const std::wstring& a, const std::wstring& b) {
  const std::wstring left = withBackslashes(a);
  const std::wstring right = withBackslashes(b);
  return CompareStringOrdinal(left.c_str(), static_cast<int>(left.size()), right.c_str(),
                              static_cast<int>(right.size()), TRUE) == CSTR_EQUAL;
}

std::wstring imagePath(HANDLE process) {
  wchar_t path[32768];
  DWORD length = static_cast<DWORD>(std::size(path));
  if (!QueryFullProcessImageNameW(process, 0, path, &length)) return {};
  return std::wstring(path, length);
}

// Calls `visit(processHandle)` for every running copy of `path` it may end.
template <typename Visit>
int forEachService(const std::string& path, Visit&& visit) {
  const std::wstring wanted = widen(path);
  DWORD ids[kMostProcesses];
  DWORD bytes = 0;
  if (!EnumProcesses(ids, sizeof(ids), &bytes)) return 0;
  int count = 0;
  for (DWORD i = 0; i < bytes / sizeof(DWORD); ++i) {
    if (ids[i] == 0 || ids[i] == GetCurrentProcessId()) continue;
    HANDLE process =
        OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_TERMINATE, FALSE, ids[i]);
    if (process == nullptr) continue;
    if (samePath(imagePath(process), wanted) && visit(ids[i], process)) ++count;
    CloseHandle(process);
  }
  return count;
}

}  // namespace

std::string servicePathBesideProgram() {
  return process::runningProgramFolder() + "\\" + narrow(kServiceName);
}

bool startDetached(const std::string& path, const std::vector<std::string>& arguments,
                   const std::string& input) {
  SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
  HANDLE readEnd = nullptr;
  HANDLE writeEnd = nullptr;
  if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0)) return false;
  SetHandleInformation(writeEnd, HANDLE_FLAG_INHERIT, 0);
  std::wstring commandLine = process::commandLine(path, arguments);
  STARTUPINFOW startup{};
  GetStartupInfoW(&startup);
  startup.cb = sizeof(startup);
  startup.dwFlags |= STARTF_USESTDHANDLES;
  startup.hStdInput = readEnd;
  startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION info{};
  const bool started = CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0,
                                      nullptr, nullptr, &startup, &info) != 0;
  CloseHandle(readEnd);
  if (started) {
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
    process::writeAll(reinterpret_cast<std::intptr_t>(writeEnd), input);
  }
  CloseHandle(writeEnd);
  return started;
}

std::vector<long> findServiceProcesses(const std::string& path) {
  std::vector<long> found;
  forEachService(path, [&](DWORD id, HANDLE) {
    found.push_back(static_cast<long>(id));
    return true;
  });
  return found;
}

int terminateServiceProcesses(const std::string& path) {
  return forEachService(path,
                        [](DWORD, HANDLE process) { return TerminateProcess(process, 0) != 0; });
}

}  // namespace vortane::bridge
