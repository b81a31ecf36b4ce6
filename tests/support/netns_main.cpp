// Test programs that change the network run in a network namespace of their own, made before
// any thread starts. It goes away with the process, so nothing is left behind even when a test
// crashes, and no test traffic can leave this machine.

#include <gtest/gtest.h>
#include <sched.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "tests/support/runtime_directory.h"

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  if (::geteuid() != 0 || ::unshare(CLONE_NEWNET) != 0) {
    std::printf("needs root to make a network namespace: skipped\n");
    testing::GTEST_FLAG(filter) = "-*";
  } else if (std::system("ip link set lo up") != 0) {
    return 1;
  }
  testing::AddGlobalTestEnvironment(new vortane::testing_support::RuntimeDirectory);
  return RUN_ALL_TESTS();
}
