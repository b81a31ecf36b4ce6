#include <windows.h>

#include "common/process/process_parts.h"
#include "common/text/wide_text.h"
#include "tools/hostsim/child_process.h"

namespace vortane::hostsim {

struct ChildProcess::State {
  HANDLE process = nullptr;
  std::optional<int> status;
};

namespace {

using text::widen;

}  // namespace

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& arguments,
                           const std::string& input)
    : state_(std::make_unique<State>()) {
  SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
  HANDLE readEnd = nullptr;
  HANDLE writeEnd = nullptr;
  if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0)) return;
  SetHandleInformation(writeEnd, HANDLE_FLAG_INHERIT, 0);
  std::wstring commandLine = process::commandLine(program, arguments);
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = readEnd;
  startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION info{};
  if (CreateProcessW(widen(program).c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                     CREATE_NO_WINDOW, nullptr, nullptr, &startup, &info)) {
    CloseHandle(info.hThread);
    state_->process = info.hProcess;
  }
  CloseHandle(readEnd);
  if (state_->process != nullptr)
    process::writeAll(reinterpret_cast<std::intptr_t>(writeEnd), input);
  CloseHandle(writeEnd);
}

ChildProcess::~ChildProcess() {
  kill();
  if (state_->process != nullptr) CloseHandle(state_->process);
}

bool ChildProcess::started() const {
  return state_->process != nullptr;
}

std::optional<int> ChildProcess::wait(std::chrono::milliseconds timeout) {
  if (state_->status || !started()) return state_->status;
  if (WaitForSingleObject(state_->process, static_cast<DWORD>(timeout.count())) != WAIT_OBJECT_0) {
    return std::nullopt;
  }
  DWORD code = 0;
  GetExitCodeProcess(state_->process, &code);
  state_->status = static_cast<int>(code & 0xFF);
  return state_->status;
}

void ChildProcess::kill() {
  if (!started() || state_->status) return;
  TerminateProcess(state_->process, 1);
  wait(std::chrono::milliseconds(INFINITE));
}

std::string programDirectory() {
  return process::runningProgramFolder();
}

}  // namespace vortane::hostsim
