#include "common/pipes/pipes.h"

#include <array>
#include <chrono>
#include <thread>
#include <utility>

#include "common/pipes/pipe_os.h"

namespace vortane::pipes {
namespace {

constexpr int kMessageSize = 4;

std::array<unsigned char, kMessageSize> encode(std::int32_t value) {
  const auto bits = static_cast<std::uint32_t>(value);
  return {static_cast<unsigned char>(bits), static_cast<unsigned char>(bits >> 8),
          static_cast<unsigned char>(bits >> 16), static_cast<unsigned char>(bits >> 24)};
}

std::int32_t decode(const unsigned char* bytes) {
  const std::uint32_t bits = std::uint32_t{bytes[0]} | std::uint32_t{bytes[1]} << 8 |
                             std::uint32_t{bytes[2]} << 16 | std::uint32_t{bytes[3]} << 24;
  return static_cast<std::int32_t>(bits);
}

// Reads one whole message. Messages written back to back may reach us in one piece; taking
// them one at a time keeps both.
bool readMessage(os::Handle handle, unsigned char* message) {
  for (int done = 0; done < kMessageSize;) {
    const int count = os::readOnce(handle, message + done, kMessageSize - done);
    if (count <= 0) return false;
    done += count;
  }
  return true;
}

PipeServer& processServer() {
  static PipeServer server;
  return server;
}

}  // namespace

PipeConnection::PipeConnection(PipeConnection&& other) noexcept
    : handle_(std::exchange(other.handle_, os::kNoHandle)) {}

PipeConnection& PipeConnection::operator=(PipeConnection&& other) noexcept {
  if (this != &other) {
    close();
    handle_ = std::exchange(other.handle_, os::kNoHandle);
  }
  return *this;
}

bool PipeConnection::valid() const {
  return handle_ != os::kNoHandle;
}

void PipeConnection::close() {
  if (valid()) os::closeHandle(std::exchange(handle_, os::kNoHandle));
}

void readPipeValues(std::intptr_t handle, std::shared_ptr<std::atomic<std::int32_t>> running,
                    const PipeHandler& handler) {
  const PipeConnection connection(handle);
  while (running->load() != 0) {
    unsigned char message[kMessageSize];
    if (!readMessage(connection.handle(), message)) break;
    handler(decode(message));
  }
}

void PipeServer::serve(const std::string& name, PipeCallback callback, void* context) {
  serve(name, [callback, context](std::int32_t value) { callback(value, context); });
}

void PipeServer::serve(const std::string& name, PipeHandler handler, PeerCheck clients) {
  const std::shared_ptr<std::atomic<std::int32_t>> running = running_;
  const std::shared_ptr<std::atomic<bool>> looping = looping_;
  // Said before the flag is read: a stop either finds the loop looping or the flag cleared.
  looping->store(true);
  if (running->load() == 0) {
    looping->store(false);
    return;
  }
  os::Listener listener(name);
  do {
    const os::Handle client = listener.accept();
    if (client == os::kNoHandle) continue;
    if (clients && !clients(os::peerProcess(client, false))) {
      os::closeHandle(client);
      continue;
    }
    std::thread(readPipeValues, client, running, handler).detach();
  } while (running->load() != 0);
  looping->store(false);
}

void PipeServer::stopAndWake(const std::string& name) {
  stop();
  // The loop may be between its look at the flag and its wait, or its listener not made yet:
  // knock until it has gone.
  while (looping_->load()) {
    // A knock that finds no listener is most often one after the loop closed it, just before
    // it says so: look again soon, the stop waits on this.
    if (writePipeValue(name.c_str(), 0, nullptr) == 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
}

void servePipe(const char* name, PipeCallback callback, void* context) {
  processServer().serve(name, callback, context);
}

void servePipe(const char* name, PipeHandler handler) {
  processServer().serve(name, std::move(handler));
}

void stopPipeServerAndWake(const char* name) {
  processServer().stopAndWake(name);
}

int writePipeValue(const char* name, std::int32_t value, PipeConnection* cached,
                   const PeerCheck& server) {
  const auto bytes = encode(value);
  if (cached != nullptr && cached->valid()) {
    if (os::writeOnce(cached->handle(), bytes.data(), kMessageSize)) return 1;
    cached->close();
  }
  PipeConnection connection(os::openClient(name));
  if (!connection.valid()) return 0;
  if (server && !server(os::peerProcess(connection.handle(), true))) return 0;
  if (!os::writeOnce(connection.handle(), bytes.data(), kMessageSize)) return 0;
  if (cached != nullptr) *cached = std::move(connection);
  return 1;
}

}  // namespace vortane::pipes
