#pragma once

// The JSON value tree. Values are plain records that own their strings and arrays on the C
// heap; freeValue releases a whole subtree (JsonTree does it on scope exit).

#include <cstdint>

namespace vortane {

enum JsonKind : std::uint32_t {
  jsonNull = 0,
  jsonBool = 1,
  jsonUint = 2,
  jsonInt = 3,
  jsonReal = 4,
  jsonString = 5,
  jsonObject = 6,
  jsonArray = 7,
};

struct JsonValue;

// Empty strings own no buffer; others own their bytes followed by a zero byte.
struct JsonStringData {
  char* bytes;
  std::uint32_t length;
};

// Keys (all strings) and values are parallel arrays; members keep their order, duplicates too.
struct JsonObjectData {
  JsonValue* keys;
  JsonValue* values;
  std::uint32_t count;
  std::uint32_t capacity;
};

struct JsonArrayData {
  JsonValue* items;
  std::uint32_t count;
  std::uint32_t capacity;
};

struct JsonValue {
  std::uint32_t kind = jsonNull;
  // `{}` initialises only the first member: the largest one comes first, so every byte of a
  // new value is zero.
  union {
    JsonObjectData object;
    JsonArrayData array;
    JsonStringData string;
    bool boolean;
    std::uint64_t uintValue;
    std::int64_t intValue;
    double realValue;
  } data{};
};
static_assert(sizeof(JsonObjectData) >= sizeof(JsonArrayData) &&
              sizeof(JsonObjectData) >= sizeof(JsonStringData) &&
              sizeof(JsonObjectData) >= sizeof(std::uint64_t));

// The one shared null: what out-of-range lookups return and what new members start from.
const JsonValue& sharedJsonNull();

// Frees what the value owns, recursively; its kind is left as it was.
void freeValue(JsonValue& value);
// Deep copy into `dst`, whose old contents are not freed. False when memory ran out, in which
// case `dst` owns nothing.
bool copyValue(JsonValue& dst, const JsonValue& src);
// Makes `value` a string holding a copy of the bytes (length -1: up to the zero byte). Old
// contents are not freed. False when memory ran out (then `value` is an empty string).
bool setString(JsonValue& value, const char* bytes, std::int32_t length);

// Appends a member holding a deep copy of `value`; the address of that copy, or null when
// `object` is no object, the name exists and duplicates are refused, or memory ran out.
JsonValue* addMember(JsonValue& object, const char* name, std::int32_t nameLength,
                     const JsonValue& value, bool refuseDuplicate);
// The first member of that exact name (length -1: up to the zero byte), or null.
const JsonValue* findMember(const JsonValue& object, const char* name, std::int32_t nameLength);
// Appends a copy of the shared null to an array and returns it, or null when memory ran out.
JsonValue* appendItem(JsonValue& array);

bool isArray(const JsonValue& value);
std::uint32_t arraySize(const JsonValue& value);
const JsonValue* arrayItem(const JsonValue& value, std::uint32_t index);
bool isString(const JsonValue& value);
const char* getString(const JsonValue& value);
bool isInt32(const JsonValue& value);
std::int32_t getInt(const JsonValue& value);

// Owns a root value and frees its tree on scope exit.
class JsonTree {
 public:
  JsonTree() = default;
  JsonTree(const JsonTree&) = delete;
  JsonTree& operator=(const JsonTree&) = delete;
  ~JsonTree() { freeValue(root); }

  JsonValue root;
};

}  // namespace vortane
