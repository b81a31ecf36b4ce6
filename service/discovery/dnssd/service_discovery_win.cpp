#include <winsock2.h>
#include <windows.h>
#include <windns.h>

#include <cstring>
#include <list>
#include <mutex>

#include "common/text/wide_text.h"
#include "service/discovery/dnssd/service_discovery.h"

namespace vortane::dnssd {
namespace {

constexpr ULONG kRequestVersion1 = 1;

using BrowseFn = decltype(&DnsServiceBrowse);
using BrowseCancelFn = decltype(&DnsServiceBrowseCancel);
using ResolveFn = decltype(&DnsServiceResolve);
using ResolveCancelFn = decltype(&DnsServiceResolveCancel);
using FreeInstanceFn = decltype(&DnsServiceFreeInstance);

// The callback and context of one request, and the name the system reads while it runs.
struct Thunk {
  void* callback;
  void* context;
  std::wstring name;
  FreeInstanceFn freeInstance;
};

class WindowsDiscovery final : public ServiceDiscovery {
 public:
  static std::unique_ptr<ServiceDiscovery> create();
  ~WindowsDiscovery() override;

  long browse(const std::string& query, BrowseCallback callback, void* context,
              CancelRecord* cancel) override;
  long resolve(const std::string& instance, ResolveCallback callback, void* context,
               CancelRecord* cancel) override;
  long browseCancel(CancelRecord* cancel) override;
  long resolveCancel(CancelRecord* cancel) override;

 private:
  WindowsDiscovery() = default;
  Thunk* keep(void* callback, void* context, std::wstring name);
  static VOID WINAPI onBrowse(DWORD status, PVOID context, PDNS_RECORD records);
  static VOID WINAPI onResolve(DWORD status, PVOID context, PDNS_SERVICE_INSTANCE instance);

  HMODULE library_ = nullptr;
  BrowseFn browse_ = nullptr;
  BrowseCancelFn browseCancel_ = nullptr;
  ResolveFn resolve_ = nullptr;
  ResolveCancelFn resolveCancel_ = nullptr;
  FreeInstanceFn freeInstance_ = nullptr;
  // The system may call back after a cancel, so thunks live as long as this object.
  std::mutex thunksLock_;
  std::list<Thunk> thunks_;
};

template <typename Fn>
bool bind(HMODULE library, const char* name, Fn* fn) {
  *fn = reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(library, name)));
  return *fn != nullptr;
}

std::unique_ptr<ServiceDiscovery> WindowsDiscovery::create() {
  std::unique_ptr<WindowsDiscovery> discovery(new WindowsDiscovery());
  discovery->library_ = LoadLibraryExW(L"dnsapi.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  HMODULE library = discovery->library_;
  if (library == nullptr || !bind(library, "DnsServiceBrowse", &discovery->browse_) ||
      !bind(library, "DnsServiceBrowseCancel", &discovery->browseCancel_) ||
      !bind(library, "DnsServiceResolve", &discovery->resolve_) ||
      !bind(library, "DnsServiceResolveCancel", &discovery->resolveCancel_) ||
      !bind(library, "DnsServiceFreeInstance", &discovery->freeInstance_)) {
    return nullptr;
  }
  return discovery;
}

WindowsDiscovery::~WindowsDiscovery() {
  if (library_ != nullptr) FreeLibrary(library_);
}

Thunk* WindowsDiscovery::keep(void* callback, void* context, std::wstring name) {
  const std::lock_guard guard(thunksLock_);
  return &thunks_.emplace_back(Thunk{callback, context, std::move(name), freeInstance_});
}

long WindowsDiscovery::browse(const std::string& query, BrowseCallback callback, void* context,
                              CancelRecord* cancel) {
  Thunk* thunk = keep(reinterpret_cast<void*>(callback), context, text::widen(query));
  DNS_SERVICE_BROWSE_REQUEST request{};
  request.Version = kRequestVersion1;
  request.InterfaceIndex = 0;
  request.QueryName = thunk->name.c_str();
  request.pBrowseCallback = &WindowsDiscovery::onBrowse;
  request.pQueryContext = thunk;
  DNS_SERVICE_CANCEL record{};
  const DNS_STATUS status = browse_(&request, &record);
  cancel->reserved = record.reserved;
  return static_cast<long>(status);
}

long WindowsDiscovery::resolve(const std::string& instance, ResolveCallback callback, void* context,
                               CancelRecord* cancel) {
  Thunk* thunk = keep(reinterpret_cast<void*>(callback), context, text::widen(instance));
  DNS_SERVICE_RESOLVE_REQUEST request{};
  request.Version = kRequestVersion1;
  request.InterfaceIndex = 0;
  request.QueryName = thunk->name.data();
  request.pResolveCompletionCallback = &WindowsDiscovery::onResolve;
  request.pQueryContext = thunk;
  DNS_SERVICE_CANCEL record{};
  const DNS_STATUS status = resolve_(&request, &record);
  cancel->reserved = record.reserved;
  return static_cast<long>(status);
}

long WindowsDiscovery::browseCancel(CancelRecord* cancel) {
  DNS_SERVICE_CANCEL record{cancel->reserved};
  return static_cast<long>(browseCancel_(&record));
}

long WindowsDiscovery::resolveCancel(CancelRecord* cancel) {
  DNS_SERVICE_CANCEL record{cancel->reserved};
  return static_cast<long>(resolveCancel_(&record));
}

VOID WINAPI WindowsDiscovery::onBrowse(DWORD status, PVOID context, PDNS_RECORD records) {
  const auto* thunk = static_cast<const Thunk*>(context);
  const auto callback = reinterpret_cast<BrowseCallback>(thunk->callback);
  if (records == nullptr) {
    callback(status, thunk->context, nullptr);
    return;
  }
  // The browse speaks UTF-16: its pointer record names the instance.
  const auto* first = reinterpret_cast<const DNS_RECORDW*>(records);
  const wchar_t* name = first->Data.PTR.pNameHost;
  const std::string instance = name == nullptr ? std::string() : text::narrow(name);
  callback(status, thunk->context, &instance);
  DnsFree(records, DnsFreeRecordList);
}

VOID WINAPI WindowsDiscovery::onResolve(DWORD status, PVOID context,
                                        PDNS_SERVICE_INSTANCE instance) {
  const auto* thunk = static_cast<const Thunk*>(context);
  const auto callback = reinterpret_cast<ResolveCallback>(thunk->callback);
  if (status != ERROR_SUCCESS || instance == nullptr) {
    callback(status, thunk->context, nullptr);
    if (instance != nullptr) thunk->freeInstance(instance);
    return;
  }
  ResolvedInstance resolved;
  resolved.port = instance->wPort;
  for (DWORD i = 0; i < instance->dwPropertyCount; ++i) {
    if (instance->keys == nullptr || instance->keys[i] == nullptr) continue;
    const std::wstring value =
        instance->values != nullptr && instance->values[i] != nullptr ? instance->values[i] : L"";
    resolved.text.push_back(text::narrow(instance->keys[i]) + "=" + text::narrow(value));
  }
  if (instance->ip4Address != nullptr) {
    resolved.hasIpv4 = true;
    std::memcpy(resolved.ipv4.data(), instance->ip4Address, 4);
  }
  if (instance->ip6Address != nullptr) {
    resolved.hasIpv6 = true;
    std::memcpy(resolved.ipv6.data(), instance->ip6Address, 16);
  }
  callback(status, thunk->context, &resolved);
  thunk->freeInstance(instance);
}

}  // namespace

std::unique_ptr<ServiceDiscovery> ServiceDiscovery::open() {
  return WindowsDiscovery::create();
}

}  // namespace vortane::dnssd
