#include "service/tunnel/session/candidate_list.h"

namespace vortane {

std::vector<CandidateEntry> candidateEntries(const JsonValue& list) {
  std::vector<CandidateEntry> entries;
  for (std::uint32_t i = 0; i < arraySize(list); ++i) {
    const JsonValue* item = arrayItem(list, i);
    const JsonValue* host = findMember(*item, "host", -1);
    const JsonValue* port = findMember(*item, "port", -1);
    if (host == nullptr || !isString(*host) || port == nullptr || !isInt32(*port)) continue;
    // The port counts modulo 65536.
    entries.push_back({getString(*host), static_cast<std::uint16_t>(getInt(*port))});
  }
  return entries;
}

}  // namespace vortane
