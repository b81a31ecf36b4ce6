// Asks the Windows host program's test inspector over its pipe, as tests/e2e/lib/ask_inspector.py
// does over the Linux socket: one answer line printed for each request given. A Linux test
// reaches a Windows pipe only from a Windows program, under Wine.
//   inspect_pipe NAME REQUEST...
// Exits with 1 when the inspector cannot be reached or closes the connection.

#include <windows.h>

#include <cstdio>
#include <string>

namespace {

class PipeHandle {
 public:
  explicit PipeHandle(HANDLE handle) : handle_(handle) {}
  ~PipeHandle() {
    if (valid()) CloseHandle(handle_);
  }
  PipeHandle(const PipeHandle&) = delete;
  PipeHandle& operator=(const PipeHandle&) = delete;
  bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }
  HANDLE get() const { return handle_; }

 private:
  HANDLE handle_;
};

HANDLE open(const std::string& name) {
  for (int tries = 0; tries < 10; ++tries) {
    const HANDLE pipe = CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
    if (pipe != INVALID_HANDLE_VALUE || GetLastError() != ERROR_PIPE_BUSY) return pipe;
    WaitNamedPipeA(name.c_str(), 1000);
  }
  return INVALID_HANDLE_VALUE;
}

bool ask(HANDLE pipe, const std::string& request, std::string* answer) {
  const std::string line = request + "\n";
  DWORD written = 0;
  if (!WriteFile(pipe, line.data(), static_cast<DWORD>(line.size()), &written, nullptr) ||
      written != line.size()) {
    return false;
  }
  answer->clear();
  char byte = 0;
  DWORD read = 0;
  while (ReadFile(pipe, &byte, 1, &read, nullptr) && read == 1) {
    if (byte == '\n') return true;
    answer->push_back(byte);
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  const PipeHandle pipe(open(std::string("\\\\.\\pipe\\") + argv[1]));
  if (!pipe.valid()) return 1;
  for (int i = 2; i < argc; ++i) {
    std::string answer;
    if (!ask(pipe.get(), argv[i], &answer)) return 1;
    std::printf("%s\n", answer.c_str());
  }
  return 0;
}
