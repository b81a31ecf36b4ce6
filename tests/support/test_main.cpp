// Every test program gets a private runtime folder of its own for the pipes.

#include <gtest/gtest.h>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>

#include <cstdio>
#endif

#include "tests/support/runtime_directory.h"

int main(int argc, char** argv) {
#ifdef _WIN32
  // Plain line ends, so the test lists read the same on both platforms.
  _setmode(_fileno(stdout), _O_BINARY);
#endif
  testing::InitGoogleTest(&argc, argv);
  testing::AddGlobalTestEnvironment(new vortane::testing_support::RuntimeDirectory);
  return RUN_ALL_TESTS();
}
