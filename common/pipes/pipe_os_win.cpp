#include <windows.h>
#include <sddl.h>

#include <chrono>
#include <thread>
#include <utility>
#include <vector>

#include "common/pipes/pipe_os.h"

namespace vortane::pipes::os {
namespace {

constexpr DWORD kBusyWaitMs = 5000;
constexpr DWORD kBufferSize = 4;
// A server that cannot make its instance tries again; a short pause keeps that from
// spinning a core for as long as the cause lasts.
constexpr std::chrono::milliseconds kCreateRetryPause{100};

std::wstring pipePath(const std::string& name) {
  return L"\\\\.\\pipe\\" + std::wstring(name.begin(), name.end());
}

HANDLE asHandle(Handle handle) {
  return reinterpret_cast<HANDLE>(handle);
}
Handle fromHandle(HANDLE handle) {
  return reinterpret_cast<Handle>(handle);
}

// The string form of this process's user SID, or empty.
std::wstring currentUserSid() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return {};
  DWORD size = 0;
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::vector<unsigned char> buffer(size);
  std::wstring result;
  LPWSTR text = nullptr;
  if (size != 0 && GetTokenInformation(token, TokenUser, buffer.data(), size, &size) &&
      ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &text)) {
    result = text;
    LocalFree(text);
  }
  CloseHandle(token);
  return result;
}

// Only SYSTEM, the Administrators and the user who runs the server may open the pipe.
PSECURITY_DESCRIPTOR makePipeSecurity() {
  const std::wstring sid = currentUserSid();
  if (sid.empty()) return nullptr;
  const std::wstring sddl = L"D:P(A;;GA;;;SY)(A;;GA;;;BA)(A;;GA;;;" + sid + L")";
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1,
                                                            &descriptor, nullptr)) {
    return nullptr;
  }
  return descriptor;
}

}  // namespace

void closeHandle(Handle handle) {
  CloseHandle(asHandle(handle));
}

int readOnce(Handle handle, void* buffer, int capacity) {
  DWORD count = 0;
  if (!ReadFile(asHandle(handle), buffer, static_cast<DWORD>(capacity), &count, nullptr)) {
    return -1;
  }
  return static_cast<int>(count);
}

bool writeOnce(Handle handle, const void* data, int length) {
  DWORD count = 0;
  return WriteFile(asHandle(handle), data, static_cast<DWORD>(length), &count, nullptr) &&
         count == static_cast<DWORD>(length);
}

long peerProcess(Handle handle, bool clientEnd) {
  ULONG id = 0;
  const BOOL known = clientEnd ? GetNamedPipeServerProcessId(asHandle(handle), &id)
                               : GetNamedPipeClientProcessId(asHandle(handle), &id);
  return known ? static_cast<long>(id) : 0;
}

Handle openClient(const std::string& name) {
  const std::wstring path = pipePath(name);
  HANDLE pipe;
  for (;;) {
    pipe = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0,
                       nullptr);
    if (pipe != INVALID_HANDLE_VALUE) break;
    if (GetLastError() != ERROR_PIPE_BUSY) return kNoHandle;
    if (!WaitNamedPipeW(path.c_str(), kBusyWaitMs)) return kNoHandle;
  }
  DWORD mode = PIPE_READMODE_BYTE;
  if (!SetNamedPipeHandleState(pipe, &mode, nullptr, nullptr)) {
    CloseHandle(pipe);
    return kNoHandle;
  }
  return fromHandle(pipe);
}

struct Listener::State {
  PSECURITY_DESCRIPTOR security = makePipeSecurity();
  // The instance that waits for the next client; made before a connected one is handed on,
  // so the name never lacks an instance (a client finding none gives up at once).
  HANDLE pending = INVALID_HANDLE_VALUE;
  // Some instance of ours has existed ever since the first was made as the name's first: no
  // other process can have made the name meanwhile, so further instances join our own.
  bool holdsName = false;
  ~State() {
    if (pending != INVALID_HANDLE_VALUE) CloseHandle(pending);
    LocalFree(security);
  }
};

Listener::Listener(std::string name) : name_(std::move(name)), state_(std::make_unique<State>()) {}

Listener::~Listener() = default;

namespace {

// Without our restricted security no instance is made: default security would let other local
// users in. Unless we hold the name already, the instance must be its first: a name that
// another process made before us is never joined (it would hear our clients).
HANDLE createInstance(const std::string& name, PSECURITY_DESCRIPTOR security, bool& holdsName) {
  if (security == nullptr) return INVALID_HANDLE_VALUE;
  SECURITY_ATTRIBUTES attributes{sizeof(attributes), security, FALSE};
  const DWORD first = holdsName ? 0 : FILE_FLAG_FIRST_PIPE_INSTANCE;
  const HANDLE pipe = CreateNamedPipeW(
      pipePath(name).c_str(), PIPE_ACCESS_DUPLEX | first,
      PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS,
      PIPE_UNLIMITED_INSTANCES, kBufferSize, kBufferSize, 0, &attributes);
  holdsName = pipe != INVALID_HANDLE_VALUE;
  return pipe;
}

}  // namespace

Handle Listener::accept() {
  if (state_->pending == INVALID_HANDLE_VALUE) {
    state_->pending = createInstance(name_, state_->security, state_->holdsName);
  }
  if (state_->pending == INVALID_HANDLE_VALUE) {
    std::this_thread::sleep_for(kCreateRetryPause);
    return kNoHandle;
  }
  const HANDLE pipe = std::exchange(state_->pending, INVALID_HANDLE_VALUE);
  // A client may have connected before this call (PIPE_CONNECTED), or even written its
  // message and gone (NO_DATA): what it wrote is still there to be read.
  const bool connected = ConnectNamedPipe(pipe, nullptr) != 0;
  const DWORD error = connected ? ERROR_SUCCESS : GetLastError();
  if (connected || error == ERROR_PIPE_CONNECTED || error == ERROR_NO_DATA) {
    // Made while the connected instance still holds the name.
    state_->pending = createInstance(name_, state_->security, state_->holdsName);
    return fromHandle(pipe);
  }
  // Our only instance may be gone with it: the next one must be the name's first again.
  CloseHandle(pipe);
  state_->holdsName = false;
  return kNoHandle;
}

}  // namespace vortane::pipes::os
