// Any bytes a peer may send as its candidate list: the parse must neither crash nor leak,
// and a tree it accepts must survive the lookups and a deep copy.

#include <cstddef>
#include <cstdint>

#include "common/json/json_reader.h"
#include "common/json/json_value.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto* text = reinterpret_cast<const char*>(data);
  vortane::JsonTree tree;
  if (!vortane::parseJson(tree.root, text, text + size)) return 0;
  for (std::uint32_t i = 0; i < vortane::arraySize(tree.root); ++i) {
    const vortane::JsonValue* item = vortane::arrayItem(tree.root, i);
    const vortane::JsonValue* port = vortane::findMember(*item, "port", -1);
    if (port != nullptr && vortane::isInt32(*port)) (void)vortane::getInt(*port);
    const vortane::JsonValue* host = vortane::findMember(*item, "host", -1);
    if (host != nullptr) (void)vortane::getString(*host);
  }
  vortane::JsonTree copy;
  vortane::copyValue(copy.root, tree.root);
  return 0;
}
