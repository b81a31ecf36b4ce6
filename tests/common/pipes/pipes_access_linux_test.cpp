// Other local users must not reach the pipes, and a server must not use a folder that is not
// its own.

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "common/pipes/pipes.h"
#include "tools/hostsim/host_double.h"

namespace vortane::pipes {
namespace {

using std::chrono::milliseconds;

constexpr const char* kTestPipe = "vortane-test-pipe";

std::string runtimeDir() {
  return std::getenv("VORTANE_RUNTIME_DIR");
}

// errno of a raw connect to the socket, made by a child process running as `user`; 0 when
// it connected.
int connectAs(const passwd& user, const std::string& path) {
  const pid_t child = ::fork();
  if (child == 0) {
    if (::setgid(user.pw_gid) != 0 || ::setuid(user.pw_uid) != 0) ::_exit(255);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    const int result = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    ::_exit(result == 0 ? 0 : errno);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(PipeAccess, AnotherLocalUserCannotConnect) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as a second user";
  const passwd* nobody = ::getpwnam("nobody");
  ASSERT_NE(nobody, nullptr);
  hostsim::HostDouble server(kTestPipe);
  const std::string path = runtimeDir() + "/" + kTestPipe;
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  EXPECT_EQ(connectAs(*nobody, path), EACCES);
  EXPECT_TRUE(server.values().empty());
}

TEST(PipeAccess, ServerRefusesAFolderOthersMayEnterAndLeavesNothingBehind) {
  const std::filesystem::path open = std::filesystem::path(runtimeDir()) / "open";
  std::filesystem::create_directory(open);
  std::filesystem::permissions(open, std::filesystem::perms::owner_all |
                                         std::filesystem::perms::group_exec |
                                         std::filesystem::perms::others_exec);
  const std::string saved = runtimeDir();
  ::setenv("VORTANE_RUNTIME_DIR", open.c_str(), 1);
  PipeServer server;
  std::thread loop([&] {
    server.serve(
        kTestPipe, [](std::int32_t, void*) {}, nullptr);
  });
  std::this_thread::sleep_for(milliseconds(300));
  EXPECT_FALSE(std::filesystem::exists(open / kTestPipe));
  EXPECT_EQ(writePipeValue(kTestPipe, 1, nullptr), 0);
  server.stop();
  loop.join();  // the failed creation pauses and the loop sees the flag
  ::setenv("VORTANE_RUNTIME_DIR", saved.c_str(), 1);

  // A proper folder: the socket exists while served and is gone afterwards.
  {
    hostsim::HostDouble served(kTestPipe);
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(saved) / kTestPipe));
  }
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(saved) / kTestPipe));
}

}  // namespace
}  // namespace vortane::pipes
