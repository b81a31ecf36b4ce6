#include <windows.h>

#include <psapi.h>

#include <initializer_list>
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
constexpr const wchar_t* kAdapterLibrary = L"wintun.dll";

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

std::optional<StartedService> launchService(const std::string& path,
                                            const std::vector<std::string>& arguments,
                                            const std::string& input) {
  SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
  HANDLE readEnd = nullptr;
  HANDLE writeEnd = nullptr;
  if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0)) return std::nullopt;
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
  if (!started) {
    CloseHandle(writeEnd);
    return std::nullopt;
  }
  CloseHandle(info.hThread);
  StartedService service(reinterpret_cast<std::intptr_t>(info.hProcess),
                         static_cast<long>(info.dwProcessId));
  process::writeAll(reinterpret_cast<std::intptr_t>(writeEnd), input);
  CloseHandle(writeEnd);
  return service;
}

bool startDetached(const std::string& path, const std::vector<std::string>& arguments,
                   const std::string& input) {
  return launchService(path, arguments, input).has_value();
}

StartedService::~StartedService() {
  if (process_ != kNone) CloseHandle(reinterpret_cast<HANDLE>(process_));
}

std::optional<StartedService::Ended> StartedService::waitEnded(const StopEvent& stop) const {
  if (process_ == kNone) return Ended{};
  const HANDLE waits[2] = {reinterpret_cast<HANDLE>(process_),
                           reinterpret_cast<HANDLE>(stop.handle())};
  const DWORD woke = WaitForMultipleObjects(2, waits, FALSE, INFINITE);
  if (woke != WAIT_OBJECT_0 || stop.fired()) return std::nullopt;
  DWORD code = 0;
  if (!GetExitCodeProcess(waits[0], &code) || code == STILL_ACTIVE) return Ended{};
  return Ended{static_cast<long>(static_cast<std::int32_t>(code))};
}

bool adapterLibraryFound(const std::string& servicePath) {
  std::wstring folder = withBackslashes(widen(servicePath));
  folder.resize(folder.find_last_of(L'\\') + 1);
  wchar_t system[MAX_PATH];
  const UINT length = GetSystemDirectoryW(system, MAX_PATH);
  for (const std::wstring& candidate :
       {folder + kAdapterLibrary, std::wstring(system, length) + L"\\" + kAdapterLibrary}) {
    if (GetFileAttributesW(candidate.c_str()) != INVALID_FILE_ATTRIBUTES) return true;
  }
  return false;
}

std::vector<long> findServiceProcesses(const std::string& path) {
  std::vector<long> found;
  forEachService(path, [&](DWORD id, HANDLE) {
    found.push_back(static_cast<long>(id));
    return true;
  });
  return found;
}

bool isServiceOrSelf(long processId, const std::string& path) {
  if (processId <= 0) return false;
  if (static_cast<DWORD>(processId) == GetCurrentProcessId()) return true;
  const HANDLE process =
      OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(processId));
  if (process == nullptr) return false;
  const bool ours = samePath(imagePath(process), widen(path));
  CloseHandle(process);
  return ours;
}

std::vector<StartedService> openRunningServices(const std::string& path) {
  std::vector<StartedService> running;
  forEachService(path, [&](DWORD id, HANDLE) {
    // A handle of our own that only waits and reads the exit code.
    HANDLE process = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, id);
    if (process == nullptr) return false;
    running.emplace_back(reinterpret_cast<std::intptr_t>(process), static_cast<long>(id));
    return true;
  });
  return running;
}

int terminateServiceProcesses(const std::string& path) {
  return forEachService(path,
                        [](DWORD, HANDLE process) { return TerminateProcess(process, 0) != 0; });
}

}  // namespace vortane::bridge
