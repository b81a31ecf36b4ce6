#include <windows.h>

#include <cwchar>
#include <memory>
#include <string>
#include <type_traits>

#include "common/text/wide_text.h"
#include "service/discovery/remembered/peer_book.h"

namespace vortane {
namespace {

constexpr const wchar_t* kKey = L"Software\\Vortane\\NetworkPeers";

struct KeyClose {
  void operator()(HKEY key) const { RegCloseKey(key); }
};
using Key = std::unique_ptr<std::remove_pointer_t<HKEY>, KeyClose>;

// In the registry, as the memory of protected peers: the service runs elevated, and a folder
// the user controls could be turned into a junction that sends its writes elsewhere.
class RegistryBook final : public PeerBook {
 public:
  std::string entryFor(const std::string& network) override {
    HKEY raw = nullptr;
    if (network.empty() ||
        RegOpenKeyExW(HKEY_CURRENT_USER, kKey, 0, KEY_QUERY_VALUE, &raw) != ERROR_SUCCESS) {
      return {};
    }
    const Key key(raw);
    const std::wstring name = text::widen(network);
    DWORD size = 0;
    if (RegGetValueW(key.get(), nullptr, name.c_str(), RRF_RT_REG_SZ, nullptr, nullptr, &size) !=
            ERROR_SUCCESS ||
        size == 0) {
      return {};
    }
    std::wstring value(size / sizeof(wchar_t), L'\0');
    if (RegGetValueW(key.get(), nullptr, name.c_str(), RRF_RT_REG_SZ, nullptr, value.data(),
                     &size) != ERROR_SUCCESS) {
      return {};
    }
    value.resize(wcsnlen(value.c_str(), value.size()));
    return text::narrow(value);
  }

  bool keep(const std::string& network, const std::string& entry) override {
    HKEY raw = nullptr;
    if (network.empty() || RegCreateKeyExW(HKEY_CURRENT_USER, kKey, 0, nullptr, 0, KEY_SET_VALUE,
                                           nullptr, &raw, nullptr) != ERROR_SUCCESS) {
      return false;
    }
    const Key key(raw);
    const std::wstring value = text::widen(entry);
    return RegSetValueExW(key.get(), text::widen(network).c_str(), 0, REG_SZ,
                          reinterpret_cast<const BYTE*>(value.c_str()),
                          static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))) ==
           ERROR_SUCCESS;
  }
};

}  // namespace

std::unique_ptr<PeerBook> userPeerBook() {
  return std::make_unique<RegistryBook>();
}

}  // namespace vortane
