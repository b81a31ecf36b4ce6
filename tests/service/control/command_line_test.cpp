#include "service/control/command_line.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "common/text/decimal_number.h"

namespace vortane {
namespace {

// Reads `text` a byte at a time, as the service reads standard input; `taken` counts the reads.
struct TextSource {
  std::string text;
  std::size_t taken = 0;
  ByteSource source() {
    return [this] {
      const std::size_t at = taken++;
      return at < text.size() ? static_cast<unsigned char>(text[at]) : -1;
    };
  }
};

TEST(ReadNumber, ReadsLikeAtoi) {
  struct Case {
    const char* text;
    int value;
  } const cases[] = {
      {"3", 3},
      {" 3", 3},
      {"+7", 7},
      {"007", 7},
      {"-2", -2},
      {"3x", 3},
      {"x", 0},
      {"", 0},
      {"x3", 0},
      {"0", 0},
      {"2147483647", 2147483647},
      {"99999999999", 2147483647},
      {"-99999999999", -2147483647 - 1},
  };
  for (const Case& c : cases) EXPECT_EQ(text::readNumber(c.text), c.value) << '"' << c.text << '"';
}

// A command line the parser may write over, as a program's own is.
struct CommandLine {
  CommandLine(std::initializer_list<const char*> arguments) {
    for (const char* argument : arguments) texts.emplace_back(argument);
    for (std::string& text : texts) pointers.push_back(text.data());
  }
  int count() const { return static_cast<int>(pointers.size()); }
  std::vector<std::string> texts;
  std::vector<char*> pointers;
};

TEST(ParseArguments, NeedsExactlyFourArguments) {
  CommandLine three{"svc", "3", ".use1", "12345678"};
  CommandLine five{"svc", "3", ".use1", "12345678", "0", "extra"};
  TextSource input;
  EXPECT_FALSE(parseArguments(three.count(), three.pointers.data(), input.source()));
  EXPECT_FALSE(parseArguments(five.count(), five.pointers.data(), input.source()));
}

TEST(ParseArguments, TakesEachPositionAsGivenAndOverwritesThePinArgument) {
  CommandLine line{"svc", "3", ".use1", "12345678", "5"};
  const char* pinArgument = line.pointers[3];
  TextSource input{"ignored\n"};
  const auto arguments = parseArguments(5, line.pointers.data(), input.source());
  ASSERT_TRUE(arguments);
  EXPECT_EQ(arguments->scanType, 3);
  EXPECT_EQ(arguments->siteId, ".use1");
  EXPECT_STREQ(arguments->pin.text(), "12345678");
  EXPECT_TRUE(arguments->flag);
  EXPECT_EQ(input.taken, 0u) << "a literal PIN leaves standard input alone";
  EXPECT_EQ(std::string(pinArgument, 8), std::string(8, '\0')) << "no copy stays in argv";
}

TEST(ParseArguments, DashReadsOneLineOfStandardInputAsThePin) {
  struct Case {
    const char* input;
    const char* pin;
  } const cases[] = {
      {"12345678\n", "12345678"},       {"12345678\r\n", "12345678"},
      {"1234567 \nnext\n", "1234567 "},  // no trimming beyond the line's end
      {"87654321", "87654321"},         {"", ""},
  };
  for (const Case& c : cases) {
    CommandLine line{"svc", "x", "", "-", "0"};
    TextSource input{c.input};
    const auto arguments = parseArguments(5, line.pointers.data(), input.source());
    ASSERT_TRUE(arguments);
    EXPECT_STREQ(arguments->pin.text(), c.pin);
    EXPECT_EQ(arguments->scanType, 0);
    EXPECT_FALSE(arguments->flag);
    EXPECT_FALSE(arguments->shareLocalNetworks);
  }
}

// After the PIN's line, the settings to the end of the input; unknown ones are passed over.
TEST(ParseArguments, SettingsFollowThePinLine) {
  const struct {
    const char* input;
    bool share;
  } cases[] = {
      {"12345678\nshare-local-networks=1\n", true},
      {"12345678\r\nshare-local-networks=1", true},  // no last terminator
      {"12345678\nshare-local-networks=0\n", false},
      {"12345678\nshare-local-networks=yes\n", false},
      {"12345678\nlater-setting=1\nshare-local-networks=1\r\n", true},
      {"12345678\nshare-local-networks\n", false},
      {"12345678\n", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    CommandLine line{"svc", "3", ".use1", "-", "0"};
    TextSource input{c.input};
    const auto arguments = parseArguments(5, line.pointers.data(), input.source());
    ASSERT_TRUE(arguments);
    EXPECT_STREQ(arguments->pin.text(), "12345678");
    EXPECT_EQ(arguments->shareLocalNetworks, c.share);
  }
  // However long the input, only so much of it is read.
  CommandLine line{"svc", "3", ".use1", "-", "0"};
  TextSource endless{"12345678\n" + std::string(100000, 'x')};
  ASSERT_TRUE(parseArguments(5, line.pointers.data(), endless.source()));
  EXPECT_LE(endless.taken, 9 + kSettingsCapacity + 1);
}

}  // namespace
}  // namespace vortane
