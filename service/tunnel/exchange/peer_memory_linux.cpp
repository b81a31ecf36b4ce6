#include <fstream>
#include <string>

#include "common/settings/state_folder.h"
#include "common/text/hex_text.h"
#include "service/tunnel/exchange/peer_memory.h"

namespace vortane {
namespace {

// Names may hold any byte a peer chose: one hexadecimal line each keeps the file plain.
class FileMemory final : public PeerMemory {
 public:
  bool remembers(const std::string& name) override {
    std::ifstream file(path());
    const std::string wanted = text::hexText(name);
    for (std::string line; std::getline(file, line);) {
      if (line == wanted) return true;
    }
    return false;
  }

  bool remember(const std::string& name) override {
    if (remembers(name)) return true;
    settings::makeStateFolder();
    std::ofstream file(path(), std::ios::app);
    file << text::hexText(name) << '\n';
    return static_cast<bool>(file.flush());
  }

 private:
  static std::string path() { return settings::stateFolder() + "/protected-peers"; }
};

}  // namespace

std::unique_ptr<PeerMemory> userPeerMemory() {
  return std::make_unique<FileMemory>();
}

}  // namespace vortane
