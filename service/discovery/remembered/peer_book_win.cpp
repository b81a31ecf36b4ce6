#include <windows.h>

#include <string>

#include "common/text/wide_text.h"
#include "service/discovery/remembered/peer_book.h"

namespace vortane {
namespace {

constexpr const wchar_t* kKey = L"Software\\Vortane\\NetworkPeers";

// In the registry, as the memory of protected peers: the service runs elevated, and a folder
// the user controls could be turned into a junction that sends its writes elsewhere.
class RegistryBook final : public PeerBook {
 public:
  std::string entryFor(const std::string& network) override {
    HKEY key = nullptr;
    if (network.empty() ||
        RegOpenKeyExW(HKEY_CURRENT_USER, kKey, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) {
      return {};
    }
    wchar_t value[512] = {};
    DWORD type = 0;
    DWORD size = sizeof(value) - sizeof(wchar_t);
    const LSTATUS status = RegQueryValueExW(key, text::widen(network).c_str(), nullptr, &type,
                                            reinterpret_cast<BYTE*>(value), &size);
    RegCloseKey(key);
    if (status != ERROR_SUCCESS || type != REG_SZ) return {};
    return text::narrow(value);
  }

  bool keep(const std::string& network, const std::string& entry) override {
    HKEY key = nullptr;
    if (network.empty() || RegCreateKeyExW(HKEY_CURRENT_USER, kKey, 0, nullptr, 0, KEY_SET_VALUE,
                                           nullptr, &key, nullptr) != ERROR_SUCCESS) {
      return false;
    }
    const std::wstring value = text::widen(entry);
    const bool kept =
        RegSetValueExW(key, text::widen(network).c_str(), 0, REG_SZ,
                       reinterpret_cast<const BYTE*>(value.c_str()),
                       static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
    RegCloseKey(key);
    return kept;
  }
};

}  // namespace

std::unique_ptr<PeerBook> userPeerBook() {
  return std::make_unique<RegistryBook>();
}

}  // namespace vortane
