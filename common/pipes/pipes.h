#pragma once

// The control pipes between the host program and the tunnel service. Each message is one
// 32-bit little-endian integer written with one write; a reader takes only reads of exactly
// 4 bytes. The same routines serve both programs with the roles reversed.
//
// Windows: named pipes \\.\pipe\<name>, restricted to SYSTEM, Administrators and the creating
// user, remote clients rejected. Linux: Unix-domain stream sockets <name> in the directory
// $VORTANE_RUNTIME_DIR (default: /run/vortane for root, $XDG_RUNTIME_DIR/vortane for a user),
// which must be ours and private (mode 0700); a connection from any user but ours or root is
// closed unheard.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace vortane::pipes {

inline constexpr const char* kUiPipe = "vortane-hub-ui";
inline constexpr const char* kCommandPipe = "vortane-hub-bg";

// Called on a reader thread for every 4-byte value; several readers may call at once.
using PipeCallback = void (*)(std::int32_t value, void* context);
// The same as an object: every reader keeps a copy, so what it holds lives as long as the
// longest reader.
using PipeHandler = std::function<void(std::int32_t value)>;
// Whether the process at the other end of a connection (by its id; 0 when the system cannot
// tell) is one this end expects. Another user's process never gets this far (see above); this
// tells apart processes of the same user.
using PeerCheck = std::function<bool(long processId)>;

// The client end of one pipe connection. Owns its system handle and closes it on destruction.
class PipeConnection {
 public:
  PipeConnection() = default;
  explicit PipeConnection(std::intptr_t handle) : handle_(handle) {}
  PipeConnection(PipeConnection&& other) noexcept;
  PipeConnection& operator=(PipeConnection&& other) noexcept;
  PipeConnection(const PipeConnection&) = delete;
  PipeConnection& operator=(const PipeConnection&) = delete;
  ~PipeConnection() { close(); }

  bool valid() const;
  std::intptr_t handle() const { return handle_; }
  void close();

 private:
  std::intptr_t handle_ = -1;
};

// One pipe server: accepts clients one after the other and gives each connection a reader
// thread of its own (detached, never joined). The running flag only ever goes from 1 to 0.
class PipeServer {
 public:
  // Runs the server loop on the calling thread. The flag is tested at the end of each pass,
  // so after stop() the loop still waits for one more client before it returns. Once started,
  // the loop no longer touches this object, which may go away before the loop ends.
  // With `clients`, a connection from a process it refuses is closed unheard.
  void serve(const std::string& name, PipeCallback callback, void* context);
  void serve(const std::string& name, PipeHandler handler, PeerCheck clients = {});
  void stop() { running_->store(0); }
  bool running() const { return running_->load() != 0; }
  // Stops the server and, if its loop is waiting for a client, connects to `name` until the
  // loop has ended. From any thread but the loop's own.
  void stopAndWake(const std::string& name);

 private:
  // Readers keep the flag alive on their own: they may outlive the server object.
  std::shared_ptr<std::atomic<std::int32_t>> running_ =
      std::make_shared<std::atomic<std::int32_t>>(1);
  // True from just before the loop looks at the flag until the loop has ended; the loop's own
  // share, like the flag's, lets this object go first.
  std::shared_ptr<std::atomic<bool>> looping_ = std::make_shared<std::atomic<bool>>(false);
};

// Body of a reader thread: hands every whole 4-byte message to the callback while the flag
// is set; a failed read or the end of the connection ends it. Owns the handle and closes it at its
// end.
void readPipeValues(std::intptr_t handle, std::shared_ptr<std::atomic<std::int32_t>> running,
                    const PipeHandler& handler);

// The process's own server (each program serves exactly one pipe).
void servePipe(const char* name, PipeCallback callback, void* context);
void servePipe(const char* name, PipeHandler handler);
// Stops the process's server and wakes its loop from its wait for a client (by connecting to
// `name`); returns once the loop has ended, or at once when it is not running.
void stopPipeServerAndWake(const char* name);

// Writes one value. With `cached` the connection is kept between writes and reopened once
// when a write on it fails. With `server`, nothing is written to a server it refuses. Returns 1
// when written, 0 when not: no server answers (at once), the server was refused, or every
// instance stayed busy for 5000 ms.
int writePipeValue(const char* name, std::int32_t value, PipeConnection* cached,
                   const PeerCheck& server = {});

}  // namespace vortane::pipes
