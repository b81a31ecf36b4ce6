#include <windows.h>

#include <string>

#include "common/text/wide_text.h"
#include "service/tunnel/exchange/peer_memory.h"

namespace vortane {
namespace {

constexpr const wchar_t* kKey = L"Software\\Vortane\\ProtectedPeers";

// In the registry rather than a file under the user's profile: the service runs elevated, and a
// folder the user controls could be turned into a junction that sends its writes elsewhere.
class RegistryMemory final : public PeerMemory {
 public:
  bool remembers(const std::string& name) override {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, kKey, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) {
      return false;
    }
    const bool found = RegQueryValueExW(key, text::widen(name).c_str(), nullptr, nullptr, nullptr,
                                        nullptr) == ERROR_SUCCESS;
    RegCloseKey(key);
    return found;
  }

  bool remember(const std::string& name) override {
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, kKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key,
                        nullptr) != ERROR_SUCCESS) {
      return false;
    }
    const DWORD one = 1;
    const bool kept = RegSetValueExW(key, text::widen(name).c_str(), 0, REG_DWORD,
                                     reinterpret_cast<const BYTE*>(&one),
                                     sizeof(one)) == ERROR_SUCCESS;
    RegCloseKey(key);
    return kept;
  }
};

}  // namespace

std::unique_ptr<PeerMemory> userPeerMemory() {
  return std::make_unique<RegistryMemory>();
}

}  // namespace vortane
