#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "service/tunnel/exchange/peer_memory.h"

namespace vortane {
namespace {

// Names may hold any byte a peer chose: one hexadecimal line each keeps the file plain.
std::string hexOf(const std::string& name) {
  std::string line;
  char pair[3];
  for (const unsigned char c : name) {
    std::snprintf(pair, sizeof(pair), "%02x", c);
    line += pair;
  }
  return line;
}

std::string stateFolder() {
  if (const char* dir = std::getenv("VORTANE_STATE_DIR"); dir != nullptr && *dir != '\0') {
    return dir;
  }
  if (const char* state = std::getenv("XDG_STATE_HOME"); state != nullptr && *state == '/') {
    return std::string(state) + "/vortane";
  }
  const char* home = std::getenv("HOME");
  return std::string(home != nullptr ? home : "") + "/.local/state/vortane";
}

class FileMemory final : public PeerMemory {
 public:
  bool remembers(const std::string& name) override {
    std::ifstream file(path());
    const std::string wanted = hexOf(name);
    for (std::string line; std::getline(file, line);) {
      if (line == wanted) return true;
    }
    return false;
  }

  bool remember(const std::string& name) override {
    if (remembers(name)) return true;
    const std::string folder = stateFolder();
    // The folders above may not exist yet; the last one is the user's alone.
    for (std::size_t slash = folder.find('/', 1); slash != std::string::npos;
         slash = folder.find('/', slash + 1)) {
      ::mkdir(folder.substr(0, slash).c_str(), 0700);
    }
    ::mkdir(folder.c_str(), 0700);
    std::ofstream file(path(), std::ios::app);
    file << hexOf(name) << '\n';
    return static_cast<bool>(file.flush());
  }

 private:
  static std::string path() { return stateFolder() + "/protected-peers"; }
};

}  // namespace

std::unique_ptr<PeerMemory> userPeerMemory() {
  return std::make_unique<FileMemory>();
}

}  // namespace vortane
