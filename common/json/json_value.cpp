#include "common/json/json_value.h"

#include <cstdlib>
#include <cstring>

namespace vortane {
namespace {

constexpr std::uint32_t kMemberGrowth = 100;
constexpr std::uint32_t kItemGrowth = 2000;

std::uint32_t measured(const char* bytes, std::int32_t length) {
  return length < 0 ? static_cast<std::uint32_t>(std::strlen(bytes))
                    : static_cast<std::uint32_t>(length);
}

// Moves `count` records into a new array of `capacity`; the old one is freed. Null when
// memory ran out (the old array is then left as it was).
JsonValue* regrow(JsonValue* old, std::uint32_t count, std::uint32_t capacity) {
  auto* grown = static_cast<JsonValue*>(std::malloc(sizeof(JsonValue) * capacity));
  if (grown == nullptr) return nullptr;
  if (count != 0) std::memcpy(static_cast<void*>(grown), old, sizeof(JsonValue) * count);
  std::free(old);
  return grown;
}

void freeAll(JsonValue* values, std::uint32_t count) {
  for (std::uint32_t i = 0; i < count; ++i) freeValue(values[i]);
  std::free(values);
}

bool growObject(JsonObjectData& object) {
  const std::uint32_t capacity = object.capacity + kMemberGrowth;
  JsonValue* keys = regrow(object.keys, object.count, capacity);
  if (keys == nullptr) return false;
  object.keys = keys;
  // A key array larger than the capacity says is harmless: the next growth starts from count.
  JsonValue* values = regrow(object.values, object.count, capacity);
  if (values == nullptr) return false;
  object.values = values;
  object.capacity = capacity;
  return true;
}

bool copyContainer(JsonValue* dstItems, const JsonValue* srcItems, std::uint32_t count) {
  for (std::uint32_t i = 0; i < count; ++i) {
    if (!copyValue(dstItems[i], srcItems[i])) {
      freeAll(dstItems, i);
      return false;
    }
  }
  return true;
}

}  // namespace

const JsonValue& sharedJsonNull() {
  static const JsonValue null;
  return null;
}

void freeValue(JsonValue& value) {
  switch (value.kind) {
    case jsonString:
      std::free(value.data.string.bytes);
      value.data.string = {};
      break;
    case jsonObject:
      freeAll(value.data.object.keys, value.data.object.count);
      freeAll(value.data.object.values, value.data.object.count);
      value.data.object = {};
      break;
    case jsonArray:
      freeAll(value.data.array.items, value.data.array.count);
      value.data.array = {};
      break;
    default:
      break;
  }
}

bool setString(JsonValue& value, const char* bytes, std::int32_t length) {
  const std::uint32_t size = measured(bytes, length);
  value.kind = jsonString;
  value.data.string = {};
  if (size == 0) return true;
  auto* copy = static_cast<char*>(std::malloc(std::size_t{size} + 1));
  if (copy == nullptr) return false;
  std::memcpy(copy, bytes, size);
  copy[size] = '\0';
  value.data.string = {copy, size};
  return true;
}

bool copyValue(JsonValue& dst, const JsonValue& src) {
  if (src.kind == jsonString)
    return setString(dst, src.data.string.bytes, static_cast<std::int32_t>(src.data.string.length));
  if (src.kind != jsonObject && src.kind != jsonArray) {
    dst = src;
    return true;
  }
  const bool object = src.kind == jsonObject;
  const std::uint32_t count = object ? src.data.object.count : src.data.array.count;
  const JsonValue* srcFirst = object ? src.data.object.keys : src.data.array.items;
  JsonValue* first = count == 0 ? nullptr : regrow(nullptr, 0, count);
  dst = JsonValue{};
  if (count != 0 && (first == nullptr || !copyContainer(first, srcFirst, count))) return false;
  if (!object) {
    dst.kind = jsonArray;
    dst.data.array = {first, count, count};
    return true;
  }
  JsonValue* values = count == 0 ? nullptr : regrow(nullptr, 0, count);
  if (count != 0 && (values == nullptr || !copyContainer(values, src.data.object.values, count))) {
    freeAll(first, count);
    return false;
  }
  dst.kind = jsonObject;
  dst.data.object = {first, values, count, count};
  return true;
}

JsonValue* addMember(JsonValue& object, const char* name, std::int32_t nameLength,
                     const JsonValue& value, bool refuseDuplicate) {
  if (object.kind != jsonObject) return nullptr;
  if (refuseDuplicate && findMember(object, name, nameLength) != nullptr) return nullptr;
  JsonObjectData& members = object.data.object;
  if (members.count == members.capacity && !growObject(members)) return nullptr;
  JsonValue& key = members.keys[members.count];
  JsonValue& member = members.values[members.count];
  if (!setString(key, name, nameLength)) return nullptr;
  if (!copyValue(member, value)) {
    freeValue(key);
    return nullptr;
  }
  ++members.count;
  return &member;
}

const JsonValue* findMember(const JsonValue& object, const char* name, std::int32_t nameLength) {
  if (object.kind != jsonObject) return nullptr;
  const std::uint32_t size = measured(name, nameLength);
  const JsonObjectData& members = object.data.object;
  for (std::uint32_t i = 0; i < members.count; ++i) {
    const JsonStringData& key = members.keys[i].data.string;
    if (key.length == size && (size == 0 || std::memcmp(key.bytes, name, size) == 0)) {
      return &members.values[i];
    }
  }
  return nullptr;
}

JsonValue* appendItem(JsonValue& array) {
  JsonArrayData& items = array.data.array;
  if (items.count == items.capacity) {
    JsonValue* grown = regrow(items.items, items.count, items.capacity + kItemGrowth);
    if (grown == nullptr) return nullptr;
    items.items = grown;
    items.capacity += kItemGrowth;
  }
  JsonValue* item = &items.items[items.count++];
  *item = sharedJsonNull();
  return item;
}

bool isArray(const JsonValue& value) {
  return value.kind == jsonArray;
}

std::uint32_t arraySize(const JsonValue& value) {
  return isArray(value) ? value.data.array.count : 0;
}

const JsonValue* arrayItem(const JsonValue& value, std::uint32_t index) {
  if (!isArray(value) || index >= value.data.array.count) return &sharedJsonNull();
  return &value.data.array.items[index];
}

bool isString(const JsonValue& value) {
  return value.kind == jsonString;
}

const char* getString(const JsonValue& value) {
  if (!isString(value) || value.data.string.bytes == nullptr) return "";
  return value.data.string.bytes;
}

bool isInt32(const JsonValue& value) {
  if (value.kind == jsonUint) return value.data.uintValue <= 2147483647u;
  if (value.kind == jsonInt) {
    return value.data.intValue >= -2147483647 && value.data.intValue <= 2147483647;
  }
  return false;
}

std::int32_t getInt(const JsonValue& value) {
  if (value.kind == jsonUint) return static_cast<std::int32_t>(value.data.uintValue);
  if (value.kind == jsonInt) return static_cast<std::int32_t>(value.data.intValue);
  return 0;
}

}  // namespace vortane
