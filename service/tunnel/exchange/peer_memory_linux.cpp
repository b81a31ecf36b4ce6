#include <string>

#include "common/log/service_log.h"
#include "common/settings/state_folder.h"
#include "common/text/hex_text.h"
#include "service/tunnel/exchange/peer_memory.h"

namespace vortane {
namespace {

// Names may hold any byte a peer chose: one hexadecimal line each keeps the file plain.
class FileMemory final : public PeerMemory {
 public:
  bool remembers(const std::string& name) override {
    const std::string wanted = text::hexText(name);
    for (const std::string& line : settings::stateFileLines(kFile)) {
      if (line == wanted) return true;
    }
    return false;
  }

  bool remember(const std::string& name) override {
    if (remembers(name)) return true;
    if (!settings::makeStateFolder()) return false;
    // Not through a link: root run with a user's environment must not write where it points.
    return servicelog::appendToFile(path(), text::hexText(name) + '\n');
  }

 private:
  static constexpr const char* kFile = "protected-peers";
  static std::string path() { return settings::stateFolder() + "/" + kFile; }
};

}  // namespace

std::unique_ptr<PeerMemory> userPeerMemory() {
  return std::make_unique<FileMemory>();
}

}  // namespace vortane
