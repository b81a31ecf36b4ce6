// Other local users must not reach the pipes, and a server must not use a folder that is not
// its own.

#include <gtest/gtest.h>
#include <linux/capability.h>
#include <pwd.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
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
#include "tests/support/host/host_double.h"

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
  testing_host::HostDouble server(kTestPipe);
  const std::string path = runtimeDir() + "/" + kTestPipe;
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  EXPECT_EQ(connectAs(*nobody, path), EACCES);
  EXPECT_TRUE(server.values().empty());
}

// Becomes `user` but keeps the right to pass any folder's permissions, as a privileged
// program of another user could. False when the system refuses.
bool becomeUserWhoPassesFolders(const passwd& user) {
  if (::prctl(PR_SET_KEEPCAPS, 1) != 0 || ::setgid(user.pw_gid) != 0 ||
      ::setuid(user.pw_uid) != 0) {
    return false;
  }
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[2] = {};
  data[0].effective = data[0].permitted = 1u << CAP_DAC_OVERRIDE;
  return ::syscall(SYS_capset, &header, data) == 0;
}

TEST(PipeAccess, AnotherUserWhoReachesTheSocketIsClosedUnheard) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as a second user";
  const passwd* nobody = ::getpwnam("nobody");
  ASSERT_NE(nobody, nullptr);
  testing_host::HostDouble server(kTestPipe);
  const std::string path = runtimeDir() + "/" + kTestPipe;
  const pid_t child = ::fork();
  if (child == 0) {
    if (!becomeUserWhoPassesFolders(*nobody)) ::_exit(10);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) ::_exit(11);
    const unsigned char value[4] = {4, 0, 0, 0};
    ::send(fd, value, sizeof(value), MSG_NOSIGNAL);
    // The server closes without a word; one that served would keep the connection open.
    const timeval patience{3, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof(patience));
    char reply = 0;
    const ssize_t got = ::recv(fd, &reply, 1, 0);
    ::_exit(got == 0 || (got < 0 && errno == ECONNRESET) ? 0 : 12);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "10: no second user, 11: no connection, 12: not closed";
  std::this_thread::sleep_for(milliseconds(200));
  EXPECT_TRUE(server.values().empty());
}

TEST(PipeAccess, AUserServesInAFolderOfTheirOwnRuntimeFolder) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as a second user";
  const passwd* nobody = ::getpwnam("nobody");
  ASSERT_NE(nobody, nullptr);
  const std::filesystem::path own = std::filesystem::path(runtimeDir()) / "nobody";
  std::filesystem::create_directory(own);
  ASSERT_EQ(::chown(own.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
  std::filesystem::permissions(own, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::replace);
  // The runtime folder above must be passable for the user's own folder to be reached.
  std::filesystem::permissions(runtimeDir(), std::filesystem::perms::others_exec,
                               std::filesystem::perm_options::add);
  const pid_t child = ::fork();
  if (child == 0) {
    if (::setgid(nobody->pw_gid) != 0 || ::setuid(nobody->pw_uid) != 0) ::_exit(10);
    ::unsetenv("VORTANE_RUNTIME_DIR");
    ::setenv("XDG_RUNTIME_DIR", own.c_str(), 1);
    testing_host::HostDouble served(kTestPipe);
    if (writePipeValue(kTestPipe, 5, nullptr) != 1) ::_exit(11);
    if (served.waitForValues(1, milliseconds(2000)).size() != 1) ::_exit(12);
    struct stat folder {};
    if (::stat((own / "vortane").c_str(), &folder) != 0) ::_exit(13);
    ::_exit(folder.st_uid == nobody->pw_uid && (folder.st_mode & 0777) == 0700 ? 0 : 14);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  std::filesystem::permissions(runtimeDir(), std::filesystem::perms::others_exec,
                               std::filesystem::perm_options::remove);
  std::filesystem::remove_all(own);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "11: not written, 12: not heard, 13/14: folder";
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
    testing_host::HostDouble served(kTestPipe);
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(saved) / kTestPipe));
  }
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(saved) / kTestPipe));
}

}  // namespace
}  // namespace vortane::pipes
