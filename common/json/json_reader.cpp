#include "common/json/json_reader.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "common/json/json_node_builder.h"

namespace vortane {
namespace {

// The largest written exponent magnitude kept: 2^31, the most negative 32-bit exponent.
constexpr long long kExponentLimit = 2147483648LL;

bool isSpace(char c) {
  return c == '\t' || c == '\n' || c == '\r' || c == ' ';
}
bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The reader's state for one parse. Each read advances `p` past what it took.
class JsonReader {
 public:
  JsonReader(JsonInterop& handler, const char* end) : handler_(handler), end_(end) {}

  bool readValue(const char*& p, int depth);
  void skipSpace(const char*& p) const {
    while (p != end_ && isSpace(*p)) ++p;
  }

 private:
  bool readString(const char*& p, const char*& bytes, std::int32_t& length);
  bool readEscape(const char*& p, std::size_t& used);
  bool append(std::size_t& used, const char* bytes, std::size_t count);
  bool readNumber(const char*& p);
  bool readLiteral(const char*& p, const char* word);
  bool readArray(const char*& p, int depth);
  bool readObject(const char*& p, int depth);

  JsonInterop& handler_;
  const char* end_;
  char scratch_[kJsonScratchSize];
};

bool JsonReader::readValue(const char*& p, int depth) {
  skipSpace(p);
  if (p == end_) return false;
  switch (*p) {
    case '"': {
      const char* bytes = nullptr;
      std::int32_t length = 0;
      return readString(p, bytes, length) && handler_.onString(bytes, length);
    }
    case '[':
      return depth < kJsonMaxDepth && readArray(p, depth);
    case '{':
      return depth < kJsonMaxDepth && readObject(p, depth);
    case 't':
      return readLiteral(p, "true") && handler_.onBool(true);
    case 'f':
      return readLiteral(p, "false") && handler_.onBool(false);
    case 'n':
      return readLiteral(p, "null") && handler_.onNull();
    default:
      return (*p == '+' || *p == '-' || isDigit(*p)) && readNumber(p);
  }
}

bool JsonReader::readLiteral(const char*& p, const char* word) {
  const std::size_t size = std::strlen(word);
  if (static_cast<std::size_t>(end_ - p) < size || std::memcmp(p, word, size) != 0) return false;
  p += size;
  return true;
}

bool JsonReader::append(std::size_t& used, const char* bytes, std::size_t count) {
  if (count > sizeof(scratch_) - used) return false;
  std::memcpy(scratch_ + used, bytes, count);
  used += count;
  return true;
}

// `p` stands on the backslash; the decoded bytes go to the scratch buffer.
bool JsonReader::readEscape(const char*& p, std::size_t& used) {
  if (end_ - p < 2) return false;
  const char kind = p[1];
  static const char kFrom[] = "\"\\/bfnrt";
  static const char kTo[] = "\"\\/\b\f\n\r\t";
  if (const char* found = std::strchr(kFrom, kind); found != nullptr && kind != '\0') {
    p += 2;
    return p != end_ && append(used, &kTo[found - kFrom], 1);
  }
  if (kind != 'u' || end_ - (p + 1) < 6) return false;
  unsigned unit = 0;
  for (int i = 2; i < 6; ++i) {
    const int digit = hexValue(p[i]);
    if (digit < 0) return false;
    unit = unit * 16 + static_cast<unsigned>(digit);
  }
  p += 6;
  // Each unit on its own: surrogate halves are not combined.
  char utf8[3];
  std::size_t size;
  if (unit < 0x80) {
    utf8[0] = static_cast<char>(unit);
    size = 1;
  } else if (unit < 0x800) {
    utf8[0] = static_cast<char>(0xC0 | (unit >> 6));
    utf8[1] = static_cast<char>(0x80 | (unit & 0x3F));
    size = 2;
  } else {
    utf8[0] = static_cast<char>(0xE0 | (unit >> 12));
    utf8[1] = static_cast<char>(0x80 | ((unit >> 6) & 0x3F));
    utf8[2] = static_cast<char>(0x80 | (unit & 0x3F));
    size = 3;
  }
  return append(used, utf8, size);
}

bool JsonReader::readString(const char*& p, const char*& bytes, std::int32_t& length) {
  skipSpace(p);
  if (p == end_ || *p != '"' || ++p == end_) return false;
  const char* start = p;
  bool escaped = false;
  std::size_t used = 0;
  while (p != end_ && *p != '"') {
    if (*p == '\\') {
      if (!escaped && !append(used, start, static_cast<std::size_t>(p - start))) return false;
      escaped = true;
      if (!readEscape(p, used)) return false;
    } else {
      if (escaped && !append(used, p, 1)) return false;
      ++p;
    }
  }
  if (p == end_) return false;
  bytes = escaped ? scratch_ : start;
  length = static_cast<std::int32_t>(escaped ? used : static_cast<std::size_t>(p - start));
  ++p;
  return true;
}

bool JsonReader::readNumber(const char*& p) {
  const bool negative = *p == '-';
  if ((*p == '-' || *p == '+') && ++p == end_) return false;
  if (!isDigit(*p)) return false;
  std::uint64_t value = 0;
  for (; p != end_ && isDigit(*p); ++p) value = value * 10 + static_cast<unsigned>(*p - '0');
  long long decimalExponent = 0;
  bool fraction = false;
  if (p != end_ && *p == '.') {
    if (++p == end_) return false;
    for (; p != end_ && isDigit(*p); ++p) {
      value = value * 10 + static_cast<unsigned>(*p - '0');
      --decimalExponent;
      fraction = true;
    }
  }
  const double sign = negative ? -1.0 : 1.0;
  if (p != end_ && (*p == 'e' || *p == 'E')) {
    if (++p == end_) return false;
    const bool exponentNegative = *p == '-';
    if (*p == '-' || *p == '+') ++p;
    if (p == end_ || !isDigit(*p)) return false;
    // Saturates instead of wrapping: beyond 32 bits the power of ten is 0 or infinite anyway,
    // and a wrapped magnitude could flip the written sign.
    long long exponent = 0;
    for (; p != end_ && isDigit(*p); ++p) {
      exponent = std::min(exponent * 10 + (*p - '0'), kExponentLimit);
    }
    const long long total = decimalExponent + (exponentNegative ? -exponent : exponent);
    return handler_.onDouble(static_cast<double>(value) *
                             std::pow(10.0, static_cast<double>(total)) * sign);
  }
  if (fraction) {
    return handler_.onDouble(static_cast<double>(value) *
                             std::pow(10.0, static_cast<double>(decimalExponent)) * sign);
  }
  if (negative) return handler_.onInt(static_cast<std::int64_t>(0 - value));
  return handler_.onUint(value);
}

bool JsonReader::readArray(const char*& p, int depth) {
  if (++p == end_) return false;
  handler_.onArrayBegin();
  for (bool first = true;; first = false) {
    skipSpace(p);
    if (p == end_) return false;
    if (*p == ']') {
      handler_.onArrayEnd();
      ++p;
      return true;
    }
    if (!first && *p++ != ',') return false;
    if (!handler_.onArrayItem() || !readValue(p, depth + 1)) return false;
  }
}

bool JsonReader::readObject(const char*& p, int depth) {
  if (++p == end_) return false;
  handler_.onObjectBegin();
  for (bool first = true;; first = false) {
    skipSpace(p);
    if (p == end_) return false;
    if (*p == '}') {
      handler_.onObjectEnd();
      ++p;
      return true;
    }
    if (!first && *p++ != ',') return false;
    const char* name = nullptr;
    std::int32_t length = 0;
    if (!readString(p, name, length)) return false;
    handler_.onKey(name, length);
    skipSpace(p);
    if (p == end_ || *p++ != ':') return false;
    if (!readValue(p, depth + 1)) return false;
  }
}

}  // namespace

bool readJson(JsonInterop& handler, const char* begin, const char* end) {
  if (end == nullptr) end = begin + std::strlen(begin);
  JsonReader reader(handler, end);
  const char* p = begin;
  if (!reader.readValue(p, 0)) return false;
  reader.skipSpace(p);
  return p == end;
}

bool parseJson(JsonValue& root, const char* begin, const char* end) {
  JsonNodeBuilder builder(root);
  return readJson(builder, begin, end) && !builder.failed();
}

}  // namespace vortane
