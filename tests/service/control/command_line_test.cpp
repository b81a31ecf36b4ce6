#include "service/control/command_line.h"

#include <gtest/gtest.h>

#include <string>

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

TEST(ParseArguments, NeedsExactlyFourArguments) {
  const char* three[] = {"svc", "3", ".use1", "12345678"};
  const char* five[] = {"svc", "3", ".use1", "12345678", "0", "extra"};
  TextSource input;
  EXPECT_FALSE(parseArguments(4, three, input.source()));
  EXPECT_FALSE(parseArguments(6, five, input.source()));
}

TEST(ParseArguments, TakesEachPositionAsGiven) {
  const char* argv[] = {"svc", "3", ".use1", "12345678", "5"};
  TextSource input{"ignored\n"};
  const auto arguments = parseArguments(5, argv, input.source());
  ASSERT_TRUE(arguments);
  EXPECT_EQ(arguments->scanType, 3);
  EXPECT_EQ(arguments->siteId, ".use1");
  EXPECT_EQ(arguments->pin, "12345678");
  EXPECT_TRUE(arguments->flag);
  EXPECT_EQ(input.taken, 0u) << "a literal PIN leaves standard input alone";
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
  const char* argv[] = {"svc", "x", "", "-", "0"};
  for (const Case& c : cases) {
    TextSource input{c.input};
    const auto arguments = parseArguments(5, argv, input.source());
    ASSERT_TRUE(arguments);
    EXPECT_EQ(arguments->pin, c.pin);
    EXPECT_LE(input.taken, std::string(c.pin).size() + 2) << "nothing read past the line";
    EXPECT_EQ(arguments->scanType, 0);
    EXPECT_FALSE(arguments->flag);
  }
}

}  // namespace
}  // namespace vortane
