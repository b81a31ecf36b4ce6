/*
 * Asks the Windows Network List Manager whether a connected network sits behind a sign-in page.
 * The constructor starts COM and creates the manager, ask() goes through the connected networks
 * and reads each one's property bag, and the destructor releases the manager before it ends COM.
 * COM calls that fail count as unknown. Construct and destroy it on the same thread, as COM is
 * started per thread.
 */
#include <windows.h>
#include <netlistmgr.h>
#include <oaidl.h>
#include <initializer_list>

#include "service/netwatch/portal/portal_check_win.h"

namespace vortane::netwatch {
namespace {

// A COM reference, released when it goes.
template <typename T>
class Com {
 public:
  Com() = default;
  ~Com() {
    if (pointer_ != nullptr) pointer_->Release();
  }
  Com(const Com&) = delete;
  Com& operator=(const Com&) = delete;
  // For an empty reference only: a pointer already held would be overwritten without its Release.
  T** out() { return &pointer_; }
  T* operator->() const { return pointer_; }
  T* get() const { return pointer_; }

 private:
  T* pointer_ = nullptr;
};

// What one network's property bag says of its internet connectivity: a sign-in page, none, or
// unknown when the bag tells nothing.
Portal portalOf(INetwork* network) {
  Com<IPropertyBag> bag;
  if (FAILED(network->QueryInterface(IID_IPropertyBag, reinterpret_cast<void**>(bag.out())))) {
    return Portal::unknown;
  }
  Portal portal = Portal::unknown;
  for (const wchar_t* name : {L"NA_InternetConnectivityV4", L"NA_InternetConnectivityV6"}) {
    VARIANT value;
    VariantInit(&value);
    if (SUCCEEDED(bag->Read(name, &value, nullptr)) && value.vt == VT_UI4) {
      // The flag wins in either order: set for IPv4 and clear for IPv6 still gives a sign-in page,
      // because none replaces only unknown.
      if ((value.ulVal & NLM_INTERNET_CONNECTIVITY_WEBHIJACK) != 0) {
        portal = Portal::signInRequired;
      } else if (portal == Portal::unknown) {
        portal = Portal::none;
      }
    }
    // Frees whatever Read stored, also when it was not the expected type.
    VariantClear(&value);
  }
  return portal;
}

}  // namespace

PortalCheck::PortalCheck() {
  // S_FALSE, for COM already started on this thread, counts as success and needs its
  // CoUninitialize too; a failed start must not be balanced by one.
  comStarted_ = SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED));
  if (FAILED(CoCreateInstance(CLSID_NetworkListManager, nullptr, CLSCTX_ALL,
                              IID_INetworkListManager, reinterpret_cast<void**>(&manager_)))) {
    manager_ = nullptr;
  }
}

PortalCheck::~PortalCheck() {
  if (manager_ != nullptr) manager_->Release();
  if (comStarted_) CoUninitialize();
}

Portal PortalCheck::ask() {
  if (manager_ == nullptr) return Portal::unknown;
  NLM_CONNECTIVITY connectivity = NLM_CONNECTIVITY_DISCONNECTED;
  if (FAILED(manager_->GetConnectivity(&connectivity))) return Portal::unknown;
  Com<IEnumNetworks> networks;
  if (FAILED(manager_->GetNetworks(NLM_ENUM_NETWORK_CONNECTED, networks.out())) ||
      networks.get() == nullptr) {
    return Portal::unknown;
  }
  Portal found = Portal::unknown;
  for (;;) {
    // A new reference in each round, so one network is released before the next is fetched.
    Com<INetwork> network;
    ULONG fetched = 0;
    if (networks->Next(1, network.out(), &fetched) != S_OK || fetched != 1) break;
    const Portal portal = portalOf(network.get());
    // One sign-in page settles the answer. None needs at least one network that says so, and
    // networks that tell nothing do not change it.
    if (portal == Portal::signInRequired) return portal;
    if (portal == Portal::none) found = portal;
  }
  return found;
}

}  // namespace vortane::netwatch
