#pragma once

// What each platform provides to the pipe library: connection endpoints, one read, one write.

#include <cstdint>
#include <memory>
#include <string>

namespace vortane::pipes::os {

using Handle = std::intptr_t;
inline constexpr Handle kNoHandle = -1;

void closeHandle(Handle handle);

// One read asking for up to `capacity` bytes; the count, or -1 on failure or end of stream.
int readOnce(Handle handle, void* buffer, int capacity);

// One write call; true when all bytes were written.
bool writeOnce(Handle handle, const void* data, int length);

// The process at the other end of a connection: the server's when `handle` is a client's end,
// the client's when it is the server's. 0 when the system cannot tell.
long peerProcess(Handle handle, bool clientEnd);

// Opens a connection to the named pipe in byte mode. Waits up to 5000 ms for a free instance
// when all are busy; returns kNoHandle at once when nobody serves the name.
Handle openClient(const std::string& name);

// The server side of one pipe name. accept() blocks until a client connects and returns the
// connection, or kNoHandle when an instance could not be made or the connect failed.
class Listener {
 public:
  explicit Listener(std::string name);
  ~Listener();
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;

  Handle accept();

 private:
  struct State;
  std::string name_;
  std::unique_ptr<State> state_;
};

}  // namespace vortane::pipes::os
