#pragma once

// A private runtime folder for the pipes (used on Linux), one per test program, so programs can
// run side by side and leave nothing behind; the service's state folder (Linux) lies inside it,
// so no test reads or writes what the user's own runs learnt.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

namespace vortane::testing_support {

class RuntimeDirectory : public testing::Environment {
 public:
  void SetUp() override {
    std::random_device random;
    path_ = std::filesystem::temp_directory_path() /
            ("vortane-test-" + std::to_string(random()) + std::to_string(random()));
    std::filesystem::create_directory(path_);
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::replace);
    setVariable("VORTANE_RUNTIME_DIR", path_.string());
    setVariable("VORTANE_STATE_DIR", (path_ / "state").string());
  }
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }

 private:
  static void setVariable(const char* name, const std::string& value) {
#ifdef _WIN32
    _putenv_s(name, value.c_str());
#else
    setenv(name, value.c_str(), 1);
#endif
  }

  std::filesystem::path path_;
};

}  // namespace vortane::testing_support
