#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "common/json/json_reader.h"
#include "common/json/json_value.h"

namespace vortane {
namespace {

// A compact picture of a tree that shows each kind: u7 unsigned, i-7 signed, d0.25 real.
std::string describe(const JsonValue& value) {
  char buffer[64];
  switch (value.kind) {
    case jsonNull:
      return "null";
    case jsonBool:
      return value.data.boolean ? "true" : "false";
    case jsonUint:
      return "u" + std::to_string(value.data.uintValue);
    case jsonInt:
      return "i" + std::to_string(value.data.intValue);
    case jsonReal:
      std::snprintf(buffer, sizeof(buffer), "d%g", value.data.realValue);
      return buffer;
    case jsonString: {
      std::string text = "\"";
      for (std::uint32_t i = 0; i < value.data.string.length; ++i) {
        const auto byte = static_cast<unsigned char>(value.data.string.bytes[i]);
        if (byte >= 0x20 && byte < 0x7F) {
          text += static_cast<char>(byte);
        } else {
          std::snprintf(buffer, sizeof(buffer), "\\x%02X", byte);
          text += buffer;
        }
      }
      return text + "\"";
    }
    case jsonObject: {
      std::string text = "{";
      for (std::uint32_t i = 0; i < value.data.object.count; ++i) {
        if (i != 0) text += ",";
        text += describe(value.data.object.keys[i]) + ":" + describe(value.data.object.values[i]);
      }
      return text + "}";
    }
    case jsonArray: {
      std::string text = "[";
      for (std::uint32_t i = 0; i < value.data.array.count; ++i) {
        if (i != 0) text += ",";
        text += describe(value.data.array.items[i]);
      }
      return text + "]";
    }
  }
  return "?";
}

struct ParseCase {
  std::string text;
  const char* tree;  // null: the parse must fail
};

// Test names show the text, not its bytes.
void PrintTo(const ParseCase& c, std::ostream* out) {
  if (c.text.empty()) *out << "(empty)";
  for (const char ch : c.text.substr(0, 40)) {
    const auto byte = static_cast<unsigned char>(ch);
    if (byte > 0x20 && byte < 0x7F) {
      *out << ch;
    } else {
      char escaped[8];
      std::snprintf(escaped, sizeof(escaped), "\\x%02X", byte);
      *out << escaped;
    }
  }
}

class JsonParse : public testing::TestWithParam<ParseCase> {};

TEST_P(JsonParse, GivesTheExpectedTreeOrFails) {
  const ParseCase& c = GetParam();
  JsonTree tree;
  const bool ok = parseJson(tree.root, c.text.data(), c.text.data() + c.text.size());
  if (c.tree == nullptr) {
    EXPECT_FALSE(ok) << "parsed as " << describe(tree.root);
  } else {
    ASSERT_TRUE(ok);
    EXPECT_EQ(describe(tree.root), c.tree);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, JsonParse,
    testing::Values(
        // The candidate list a peer sends.
        ParseCase{R"([{"host":"10.0.0.2","port":7000},{"host":"fe80::1","port":7001}])",
                  R"([{"host":"10.0.0.2","port":u7000},{"host":"fe80::1","port":u7001}])"},
        ParseCase{R"({"a":{"b":null},"c":1.5})", R"({"a":{"b":null},"c":d1.5})"},
        ParseCase{" [ \t\r\n ] ", "[]"}, ParseCase{"{ }", "{}"},
        ParseCase{R"({"k":1,"k":2})", R"({"k":u1,"k":u2})"},
        ParseCase{"[true,false,null]", "[true,false,null]"}, ParseCase{"[1,]", nullptr},
        ParseCase{"[,1]", nullptr}, ParseCase{"[1 2]", nullptr}, ParseCase{R"({"a":1,})", nullptr},
        ParseCase{R"({"a" 1})", nullptr}, ParseCase{R"({a:1})", nullptr},
        ParseCase{"[1] x", nullptr}, ParseCase{"[", nullptr}, ParseCase{"[1", nullptr},
        ParseCase{"{", nullptr}, ParseCase{"", nullptr}, ParseCase{"   ", nullptr},
        ParseCase{"tru", nullptr}, ParseCase{"nul", nullptr}, ParseCase{"trueish", nullptr},
        ParseCase{"[truex]", nullptr},
        // Numbers, quirks included.
        ParseCase{"1e2", "d100"}, ParseCase{"2.5E-1", "d0.25"}, ParseCase{"-7", "i-7"},
        ParseCase{"+7", "u7"}, ParseCase{"007", "u7"}, ParseCase{"-0", "i0"},
        ParseCase{"[1.]", "[u1]"}, ParseCase{"1.", nullptr}, ParseCase{"-", nullptr},
        ParseCase{"+", nullptr}, ParseCase{"-x", nullptr}, ParseCase{"1e", nullptr},
        ParseCase{"1e+", nullptr}, ParseCase{"[1e+]", nullptr}, ParseCase{".5", nullptr},
        ParseCase{"1.50", "d1.5"}, ParseCase{"-2.5e+1", "d-25"},
        ParseCase{"18446744073709551615", "u18446744073709551615"},
        ParseCase{"18446744073709551616", "u0"},  // wraps, unchecked
        // Exponents at and beyond 32 bits: the written sign always holds, and the digits
        // after the point count together with the exponent.
        ParseCase{"1e-2147483648", "d0"}, ParseCase{"-1e-2147483648", "d-0"},
        ParseCase{"1e-2147483647", "d0"}, ParseCase{"1e2147483647", "dinf"},
        ParseCase{"-1e2147483648", "d-inf"}, ParseCase{"1e4294967296", "dinf"},
        ParseCase{"1e-4294967297", "d0"}, ParseCase{"1e-99999999999999999999", "d0"},
        ParseCase{"1.5e-2147483648", "d0"}, ParseCase{"0.00001e2147483647", "dinf"},
        ParseCase{"0.0000000001e10", "d1"}, ParseCase{"25.0e-2147483648", "d0"},
        ParseCase{"0.15e1", "d1.5"}, ParseCase{"1.5e308", "d1.5e+308"},
        // Strings.
        ParseCase{R"("\u00e9")", R"("\xC3\xA9")"},
        ParseCase{R"("\ud83d\ude00")", R"("\xED\xA0\xBD\xED\xB8\x80")"},
        ParseCase{R"("a\"\\\/\b\f\n\r\tz")", R"("a"\/\x08\x0C\x0A\x0D\x09z")"},
        ParseCase{R"("\u0041\u07FF")", R"("A\xDF\xBF")"}, ParseCase{R"("")", R"("")"},
        ParseCase{std::string("\"a\x01\tb\xff\""), R"("a\x01\x09b\xFF")"},
        ParseCase{R"("\x")", nullptr}, ParseCase{R"("\u12")", nullptr},
        ParseCase{R"("\u12G4")", nullptr}, ParseCase{R"("abc)", nullptr},
        ParseCase{R"(")", nullptr}, ParseCase{R"("\")", nullptr}));

std::string nested(int depth, const char* inner) {
  return std::string(static_cast<std::size_t>(depth), '[') + inner +
         std::string(static_cast<std::size_t>(depth), ']');
}

TEST(JsonLimits, NestingBeyondTheBuilderStackIsRefused) {
  struct Case {
    std::string text;
    bool ok;
  } const cases[] = {
      {nested(1024, ""), true},  // root plus 1023 item slots: exactly full
      {nested(1025, ""), false},   {nested(1023, "1"), true},
      {nested(1024, "1"), false},  // the innermost item would need a 1025th slot
      {nested(100000, ""), false},
  };
  for (const Case& c : cases) {
    JsonTree tree;
    EXPECT_EQ(parseJson(tree.root, c.text.c_str(), nullptr), c.ok) << c.text.size();
  }
}

TEST(JsonLimits, EscapedStringsBeyondTheScratchBufferAreRefused) {
  const auto escaped = [](std::size_t decoded) {
    return "\"\\n" + std::string(decoded - 1, 'a') + "\"";
  };
  JsonTree fits;
  ASSERT_TRUE(parseJson(fits.root, escaped(kJsonScratchSize).c_str(), nullptr));
  EXPECT_EQ(fits.root.data.string.length, static_cast<std::uint32_t>(kJsonScratchSize));
  JsonTree over;
  EXPECT_FALSE(parseJson(over.root, escaped(kJsonScratchSize + 1).c_str(), nullptr));
  // Without escapes there is no copy to the scratch buffer, so no limit.
  JsonTree plain;
  const std::string text = "\"" + std::string(50000, 'b') + "\"";
  EXPECT_TRUE(parseJson(plain.root, text.c_str(), nullptr));
}

TEST(JsonLookups, CandidateListAndAccessors) {
  JsonTree tree;
  ASSERT_TRUE(
      parseJson(tree.root, R"([{"host":"a","port":7000},{"host":"b","port":7001}, 3])", nullptr));
  ASSERT_TRUE(isArray(tree.root));
  EXPECT_EQ(arraySize(tree.root), 3u);
  const JsonValue* second = arrayItem(tree.root, 1);
  EXPECT_STREQ(getString(*findMember(*second, "host", -1)), "b");
  EXPECT_EQ(getInt(*findMember(*second, "port", 4)), 7001);
  EXPECT_EQ(findMember(*second, "por", -1), nullptr);
  EXPECT_EQ(findMember(*second, "portx", 4), findMember(*second, "port", -1));
  EXPECT_EQ(findMember(tree.root, "host", -1), nullptr);  // not an object
  EXPECT_EQ(arrayItem(tree.root, 3), &sharedJsonNull());
  EXPECT_EQ(arrayItem(*second, 0), &sharedJsonNull());  // not an array
  EXPECT_EQ(arrayItem(tree.root, 3)->kind, jsonNull);
  EXPECT_EQ(arraySize(*second), 0u);
  EXPECT_STREQ(getString(*arrayItem(tree.root, 2)), "");
  EXPECT_FALSE(isString(*arrayItem(tree.root, 2)));
}

TEST(JsonLookups, Int32Range) {
  struct Case {
    const char* text;
    bool isInt;
    std::int32_t value;
  } const cases[] = {
      {"2147483647", true, 2147483647},
      {"2147483648", false, -2147483647 - 1},
      {"-2147483647", true, -2147483647},
      {"-2147483648", false, -2147483647 - 1},
      {"4294967297", false, 1},
      {"1.0", false, 0},
      {"\"5\"", false, 0},
      {"true", false, 0},
  };
  for (const Case& c : cases) {
    JsonTree tree;
    ASSERT_TRUE(parseJson(tree.root, c.text, nullptr)) << c.text;
    EXPECT_EQ(isInt32(tree.root), c.isInt) << c.text;
    EXPECT_EQ(getInt(tree.root), c.value) << c.text;
  }
}

TEST(JsonValues, CopyAndMembersOwnTheirData) {
  JsonTree source;
  ASSERT_TRUE(parseJson(source.root, R"({"list":[1,"two",{"x":[]}],"s":""})", nullptr));
  JsonTree copy;
  ASSERT_TRUE(copyValue(copy.root, source.root));
  EXPECT_EQ(describe(copy.root), describe(source.root));
  EXPECT_EQ(copy.root.data.object.capacity, copy.root.data.object.count);
  EXPECT_NE(copy.root.data.object.keys, source.root.data.object.keys);

  JsonValue name;
  ASSERT_TRUE(setString(name, "held", -1));
  JsonValue* added = addMember(copy.root, "n", -1, name, true);
  ASSERT_NE(added, nullptr);
  freeValue(name);  // the member holds its own copy
  EXPECT_STREQ(getString(*added), "held");
  EXPECT_EQ(addMember(copy.root, "n", 1, sharedJsonNull(), true), nullptr);
  EXPECT_NE(addMember(copy.root, "n", 1, sharedJsonNull(), false), nullptr);
  JsonValue& list = copy.root.data.object.values[0];
  EXPECT_EQ(addMember(list, "a", -1, sharedJsonNull(), false), nullptr);  // not an object
  EXPECT_EQ(describe(copy.root), R"({"list":[u1,"two",{"x":[]}],"s":"","n":"held","n":null})");
  // Many members and items: the arrays grow without losing anything.
  JsonTree big;
  std::string text = "{";
  for (int i = 0; i < 250; ++i)
    text += (i ? ",\"" : "\"") + std::to_string(i) + "\":[" + std::to_string(i) + "]";
  text += "}";
  ASSERT_TRUE(parseJson(big.root, text.c_str(), nullptr));
  EXPECT_EQ(big.root.data.object.count, 250u);
  EXPECT_EQ(getInt(*arrayItem(*findMember(big.root, "249", -1), 0)), 249);
}

}  // namespace
}  // namespace vortane
