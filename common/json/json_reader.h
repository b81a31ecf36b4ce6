#pragma once

#include "common/json/json_interop.h"
#include "common/json/json_value.h"

namespace vortane {

// Parses one JSON text into `root` (which must hold a valid value, usually null). `end` null:
// the text runs to its zero byte. True when the text is exactly one value with only white
// space around it. Nesting deeper than kJsonMaxDepth containers and escaped strings longer
// than kJsonScratchSize bytes are refused. On false `root` holds what was built so far; the
// caller frees it in every case.
bool parseJson(JsonValue& root, const char* begin, const char* end);

// Turns text into events for `handler`; the same refusals as parseJson.
bool readJson(JsonInterop& handler, const char* begin, const char* end);

inline constexpr int kJsonMaxDepth = 1024;
inline constexpr int kJsonScratchSize = 10240;

}  // namespace vortane
