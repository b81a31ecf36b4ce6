// The pieces every program here uses to start another: its own path and folder, and on Windows
// the command line that the child's parser reads back argument for argument.

#include "common/process/process_parts.h"

#include <gtest/gtest.h>

#include <string>

namespace vortane::process {
namespace {

TEST(ProcessParts, TheRunningProgramIsThisTest) {
  const std::string path = runningProgramPath();
  EXPECT_NE(path.find("process_test"), std::string::npos) << path;
  EXPECT_EQ(runningProgramFolder() + path.substr(runningProgramFolder().size()), path);
  EXPECT_LT(runningProgramFolder().size(), path.size());
}

#ifdef _WIN32
TEST(ProcessParts, EachArgumentIsReadBackAsItWas) {
  const struct {
    const wchar_t* argument;
    const wchar_t* quoted;
  } cases[] = {
      {L"plain", L"plain"},
      {L"", L"\"\""},
      {L"two words", L"\"two words\""},
      {L"say \"hi\"", L"\"say \\\"hi\\\"\""},
      {L"C:\\Program Files\\", L"\"C:\\Program Files\\\\\""},
      {L"a\\\\b c", L"\"a\\\\b c\""},
      {L"back\\\"quote", L"\"back\\\\\\\"quote\""},
  };
  for (const auto& c : cases) EXPECT_EQ(quotedArgument(c.argument), c.quoted);
  EXPECT_EQ(commandLine("C:\\Vortane\\any.exe", {"3", "Ohio site", "-"}),
            L"C:\\Vortane\\any.exe 3 \"Ohio site\" -");
}
#endif

}  // namespace
}  // namespace vortane::process
