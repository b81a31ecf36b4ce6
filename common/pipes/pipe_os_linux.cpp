#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "common/pipes/pipe_os.h"

namespace vortane::pipes::os {
namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

constexpr milliseconds kBusyWait{5000};
constexpr milliseconds kBusyPoll{10};
// A server that cannot make its socket tries again; a short pause keeps that from
// spinning a core for as long as the cause lasts.
constexpr milliseconds kCreateRetryPause{100};
constexpr int kBacklog = 255;

// $VORTANE_RUNTIME_DIR; else /run/vortane for root and a folder in the user's own runtime
// folder for everyone else.
std::string runtimeDir() {
  const char* dir = std::getenv("VORTANE_RUNTIME_DIR");
  if (dir != nullptr && *dir != '\0') return dir;
  if (::geteuid() == 0) return "/run/vortane";
  const char* user = std::getenv("XDG_RUNTIME_DIR");
  if (user != nullptr && *user != '\0') return std::string(user) + "/vortane";
  return "/run/user/" + std::to_string(::geteuid()) + "/vortane";
}

// Only our own user and root are served; anyone else who reached the socket is turned away.
bool peerAllowed(int fd) {
  ucred peer{};
  socklen_t length = sizeof(peer);
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0) return false;
  return peer.uid == ::geteuid() || peer.uid == 0;
}

// Other local users must not reach the pipes: the directory has to be a real directory
// owned by us that nobody else may enter.
bool directoryIsPrivate(const std::string& dir) {
  struct stat info {};
  if (::lstat(dir.c_str(), &info) != 0) return false;
  return S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() && (info.st_mode & 077) == 0;
}

bool makePrivateDirectory(const std::string& dir) {
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return false;
  return directoryIsPrivate(dir);
}

bool socketAddress(const std::string& path, sockaddr_un* address) {
  *address = {};
  address->sun_family = AF_UNIX;
  if (path.size() >= sizeof(address->sun_path)) return false;
  std::memcpy(address->sun_path, path.c_str(), path.size() + 1);
  return true;
}

const sockaddr* asSockaddr(const sockaddr_un& address) {
  return reinterpret_cast<const sockaddr*>(&address);
}

bool setBlocking(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  return flags >= 0 && ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0;
}

// One connect attempt: the connected socket, or kNoHandle with errno of the failure.
Handle connectOnce(const sockaddr_un& address) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return kNoHandle;
  if (::connect(fd, asSockaddr(address), sizeof(address)) == 0 && setBlocking(fd)) return fd;
  const int error = errno;
  ::close(fd);
  errno = error;
  return kNoHandle;
}

}  // namespace

void closeHandle(Handle handle) {
  ::close(static_cast<int>(handle));
}

int readOnce(Handle handle, void* buffer, int capacity) {
  ssize_t count;
  do {
    count = ::recv(static_cast<int>(handle), buffer, static_cast<size_t>(capacity), 0);
  } while (count < 0 && errno == EINTR);
  return count > 0 ? static_cast<int>(count) : -1;
}

bool writeOnce(Handle handle, const void* data, int length) {
  ssize_t count;
  do {
    count = ::send(static_cast<int>(handle), data, static_cast<size_t>(length), MSG_NOSIGNAL);
  } while (count < 0 && errno == EINTR);
  return count == length;
}

long peerProcess(Handle handle, bool /*clientEnd*/) {
  ucred peer{};
  socklen_t length = sizeof(peer);
  if (::getsockopt(static_cast<int>(handle), SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0) {
    return 0;
  }
  return peer.pid;
}

Handle openClient(const std::string& name) {
  const std::string dir = runtimeDir();
  sockaddr_un address;
  if (!directoryIsPrivate(dir) || !socketAddress(dir + "/" + name, &address)) return kNoHandle;
  const auto deadline = Clock::now() + kBusyWait;
  for (;;) {
    const Handle fd = connectOnce(address);
    if (fd != kNoHandle) return fd;
    // A full backlog is the busy pipe; anything else means nobody serves the name.
    if (errno != EAGAIN || Clock::now() >= deadline) return kNoHandle;
    std::this_thread::sleep_for(kBusyPoll);
  }
}

struct Listener::State {
  int fd = -1;
  std::string path;
  dev_t device = 0;
  ino_t inode = 0;

  bool open(const std::string& name);
  void close();
};

bool Listener::State::open(const std::string& name) {
  const std::string dir = runtimeDir();
  path = dir + "/" + name;
  sockaddr_un address;
  if (!makePrivateDirectory(dir) || !socketAddress(path, &address)) return false;
  fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  ::unlink(path.c_str());  // a socket left by a process that is gone
  struct stat info {};
  if (::bind(fd, asSockaddr(address), sizeof(address)) != 0 || ::listen(fd, kBacklog) != 0 ||
      ::stat(path.c_str(), &info) != 0) {
    close();
    return false;
  }
  device = info.st_dev;
  inode = info.st_ino;
  return true;
}

void Listener::State::close() {
  if (fd < 0) return;
  ::close(fd);
  fd = -1;
  // Remove the socket only if it is still ours and not a newer server's.
  struct stat info {};
  if (::stat(path.c_str(), &info) == 0 && info.st_dev == device && info.st_ino == inode) {
    ::unlink(path.c_str());
  }
}

Listener::Listener(std::string name) : name_(std::move(name)), state_(std::make_unique<State>()) {}

Listener::~Listener() {
  state_->close();
}

Handle Listener::accept() {
  if (state_->fd < 0 && !state_->open(name_)) {
    std::this_thread::sleep_for(kCreateRetryPause);
    return kNoHandle;
  }
  const int client = ::accept4(state_->fd, nullptr, nullptr, SOCK_CLOEXEC);
  if (client < 0) return kNoHandle;
  if (!peerAllowed(client)) {
    ::close(client);
    return kNoHandle;
  }
  return client;
}

}  // namespace vortane::pipes::os
