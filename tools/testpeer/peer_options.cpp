#include "tools/testpeer/peer_options.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>

namespace vortane::testpeer {

bool parseOptions(int argc, char** argv, PeerOptions* o) {
  const std::map<std::string, std::function<void(const char*)>> setters = {
      {"--pin", [o](const char* v) { o->pin = v; }},
      {"--listen", [o](const char* v) { o->listenAddress = v; }},
      {"--control-port", [o](const char* v) { o->controlPort = std::atoi(v); }},
      {"--gateway", [o](const char* v) { o->gateway = std::atoi(v) != 0; }},
      {"--data-host", [o](const char* v) { o->dataHost = v; }},
      {"--data-port", [o](const char* v) { o->dataPort = std::atoi(v); }},
      {"--candidates", [o](const char* v) { o->candidates = v; }},
      {"--client-v4", [o](const char* v) { o->clientV4 = v; }},
      {"--peer-v4", [o](const char* v) { o->peerV4 = v; }},
      {"--client-v6", [o](const char* v) { o->clientV6 = v; }},
      {"--peer-v6", [o](const char* v) { o->peerV6 = v; }},
      {"--clock-skew", [o](const char* v) { o->clockSkewSeconds = std::atoi(v); }},
      {"--wait-notices", [o](const char* v) { o->waitNotices = std::atoi(v); }},
      {"--blob-size", [o](const char* v) { o->blobSize = std::atoi(v); }},
      {"--flags", [o](const char* v) { o->flags = std::atoi(v); }},
      {"--forge", [o](const char* v) { o->forgedFrames = std::atoi(v); }},
      {"--split-replies", [o](const char* v) { o->splitReplies = std::atoi(v) != 0; }},
      {"--answer-unopened", [o](const char* v) { o->answerUnopened = std::atoi(v) != 0; }},
      {"--protected", [o](const char* v) { o->protectedExchange = std::atoi(v) != 0; }},
      {"--once", [o](const char* v) { o->once = std::atoi(v) != 0; }},
      {"--announce", [o](const char* v) { o->announce = v; }},
      {"--rendezvous-dns", [o](const char* v) { o->rendezvousDns = v; }},
  };
  for (int i = 1; i < argc; i += 2) {
    const auto setter = setters.find(argv[i]);
    if (setter == setters.end() || i + 1 >= argc) {
      std::fprintf(stderr, "unknown or incomplete switch: %s\n", argv[i]);
      return false;
    }
    setter->second(argv[i + 1]);
  }
  return true;
}

}  // namespace vortane::testpeer
