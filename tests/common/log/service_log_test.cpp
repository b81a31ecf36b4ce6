// The log file keeps the newest lines: it grows to its limit, then becomes the older file and a
// new one starts, so at most two files of about the limit each exist.

#include "common/log/service_log.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#ifdef _WIN32
#include <windows.h>
#endif

namespace vortane::servicelog {
namespace {

std::string contents(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

TEST(ServiceLog, TheFileRotatesAtItsLimitKeepingTwo) {
  const std::filesystem::path folder = std::filesystem::temp_directory_path() / "vortane-log-test";
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  const std::filesystem::path file = folder / "vortane.log";
  const std::filesystem::path older = folder / "vortane.log.1";
  const std::string path = file.string();
  constexpr std::uintmax_t kLimit = 200;
  for (int i = 0; i < 30; ++i) {
    ASSERT_TRUE(appendRotating(path, "line " + std::to_string(i), kLimit));
  }
  // Every line is a time, a space and its text; none was lost to the latest rotation.
  const std::string newest = contents(file);
  const std::string previous = contents(older);
  EXPECT_NE(newest.find("Z line 29\n"), std::string::npos);
  EXPECT_LE(std::filesystem::file_size(file), kLimit + 40);
  EXPECT_LE(std::filesystem::file_size(older), kLimit + 40);
  EXPECT_FALSE(previous.empty());
  const std::string lastOlder = previous.substr(previous.rfind(" line ") + 6);
  const std::string firstNewest = newest.substr(newest.find(" line ") + 6);
  EXPECT_EQ(std::stoi(lastOlder) + 1, std::stoi(firstNewest));
  std::size_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    (void)entry;
    ++files;
  }
  EXPECT_EQ(files, 2u);
  std::filesystem::remove_all(folder);
}

// A name that a peer chose cannot make a line of its own.
TEST(ServiceLog, ControlBytesStayInTheirLine) {
  const std::filesystem::path file =
      std::filesystem::temp_directory_path() / "vortane-log-line-test.log";
  std::filesystem::remove(file);
#ifdef _WIN32
  _putenv_s("VORTANE_LOG_FILE", file.string().c_str());
#else
  setenv("VORTANE_LOG_FILE", file.c_str(), 1);
#endif
  write("peer taken: Ana\n2026-12-18T00:00:00Z peer taken: at 10.0.0.1\x01\x7f end");
#ifdef _WIN32
  _putenv_s("VORTANE_LOG_FILE", "");
#else
  unsetenv("VORTANE_LOG_FILE");
#endif
  const std::string text = contents(file);
  std::filesystem::remove(file);
  EXPECT_EQ(text.substr(text.find(' ') + 1),
            "peer taken: Ana\\x0a2026-12-18T00:00:00Z peer taken: at 10.0.0.1\\x01\\x7f end\n");
}

#ifndef _WIN32
// What a link points at is never written through it.
TEST(ServiceLog, ALinkInTheFilesPlaceIsNotFollowed) {
  const std::filesystem::path folder = std::filesystem::temp_directory_path() / "vortane-link-test";
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  std::ofstream(folder / "target") << "kept\n";
  std::filesystem::create_symlink(folder / "target", folder / "service.log");
  EXPECT_FALSE(appendToFile((folder / "service.log").string(), "line\n"));
  EXPECT_EQ(contents(folder / "target"), "kept\n");
  std::filesystem::remove_all(folder);
}
#endif

TEST(ServiceLog, AFileThatCannotBeWrittenIsReported) {
  EXPECT_FALSE(appendRotating(
      (std::filesystem::temp_directory_path() / "no-such-folder-here" / "x.log").string(), "x",
      kFileLimit));
}

#ifdef _WIN32
// The service writes its log with administrators' rights: a folder that an ordinary user made
// first (and could turn into a junction to anywhere) is no place for it.
TEST(ServiceLog, AFolderThatAUserMadeFirstIsRefused) {
  const std::filesystem::path data = std::filesystem::temp_directory_path() / "vortane-data-test";
  std::filesystem::remove_all(data);
  std::filesystem::create_directories(data / "Vortane");
  ASSERT_TRUE(SetEnvironmentVariableW(L"ProgramData", data.c_str()));
  EXPECT_EQ(systemLogFile(), "");
  SetEnvironmentVariableW(L"ProgramData", nullptr);
  std::filesystem::remove_all(data);
}
#endif

}  // namespace
}  // namespace vortane::servicelog
