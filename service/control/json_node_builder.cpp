#include "service/control/json_node_builder.h"

namespace vortane {

JsonNodeBuilder::JsonNodeBuilder(JsonValue& root) : stack_{&root} {}

bool JsonNodeBuilder::push(JsonValue* slot) {
  if (slot == nullptr || count_ == kStackSize) return fail();
  stack_[count_++] = slot;
  return true;
}

JsonValue* JsonNodeBuilder::takeSlot() {
  if (failed_ || count_ == 0) {
    fail();
    return nullptr;
  }
  JsonValue* slot = stack_[--count_];
  freeValue(*slot);
  *slot = JsonValue{};
  return slot;
}

bool JsonNodeBuilder::beginContainer(JsonKind kind) {
  if (failed_ || count_ == 0) return fail();
  JsonValue* slot = stack_[count_ - 1];
  freeValue(*slot);
  *slot = JsonValue{};
  slot->kind = kind;
  return true;
}

bool JsonNodeBuilder::endContainer() {
  if (failed_ || count_ == 0) return fail();
  --count_;
  return true;
}

bool JsonNodeBuilder::onObjectBegin() {
  return beginContainer(jsonObject);
}
bool JsonNodeBuilder::onArrayBegin() {
  return beginContainer(jsonArray);
}
bool JsonNodeBuilder::onObjectEnd() {
  return endContainer();
}
bool JsonNodeBuilder::onArrayEnd() {
  return endContainer();
}

bool JsonNodeBuilder::onKey(const char* name, std::int32_t length) {
  if (failed_ || count_ == 0) return fail();
  return push(addMember(*stack_[count_ - 1], name, length, sharedJsonNull(), false));
}

bool JsonNodeBuilder::onArrayItem() {
  if (failed_ || count_ == 0 || count_ == kStackSize) return fail();
  return push(appendItem(*stack_[count_ - 1]));
}

bool JsonNodeBuilder::onInt(std::int64_t value) {
  JsonValue* slot = takeSlot();
  if (slot == nullptr) return false;
  slot->kind = jsonInt;
  slot->data.intValue = value;
  return true;
}

bool JsonNodeBuilder::onUint(std::uint64_t value) {
  JsonValue* slot = takeSlot();
  if (slot == nullptr) return false;
  slot->kind = jsonUint;
  slot->data.uintValue = value;
  return true;
}

bool JsonNodeBuilder::onDouble(double value) {
  JsonValue* slot = takeSlot();
  if (slot == nullptr) return false;
  slot->kind = jsonReal;
  slot->data.realValue = value;
  return true;
}

bool JsonNodeBuilder::onString(const char* bytes, std::int32_t length) {
  JsonValue* slot = takeSlot();
  if (slot == nullptr) return false;
  return setString(*slot, bytes, length) || fail();
}

bool JsonNodeBuilder::onBool(bool value) {
  JsonValue* slot = takeSlot();
  if (slot == nullptr) return false;
  slot->kind = jsonBool;
  slot->data.boolean = value;
  return true;
}

bool JsonNodeBuilder::onNull() {
  return takeSlot() != nullptr;
}

}  // namespace vortane
