#include <avahi-client/client.h>
#include <avahi-client/lookup.h>
#include <avahi-common/domain.h>
#include <avahi-common/thread-watch.h>
#include <avahi-common/timeval.h>

#include <atomic>
#include <cstring>
#include <map>
#include <thread>

#include "service/discovery/dnssd/service_discovery.h"

namespace vortane::dnssd {
namespace {

constexpr unsigned long kStatusFailed = 1;
// Avahi resolves each address family on its own. IPv4 is handed on the moment it resolves, and
// IPv6 whenever it follows; an IPv6 address that comes first waits this long for IPv4, so that
// IPv4 is still tried first when both come together.
constexpr unsigned kIpv4GraceMs = 150;
constexpr int kIpv4 = 0;
constexpr int kIpv6 = 1;

using RequestId = std::uint64_t;

class AvahiDiscovery;

// The context Avahi hands back to a request's callbacks. It lives inside its request (map
// nodes stay put), and Avahi calls no callback after the request is freed.
struct RequestRef {
  AvahiDiscovery* owner = nullptr;
  RequestId id = 0;
};

struct BrowseRequest {
  RequestRef ref;
  BrowseCallback callback = nullptr;
  void* context = nullptr;
  AvahiServiceBrowser* browser = nullptr;
};

struct ResolveRequest {
  RequestRef ref;
  ResolveCallback callback = nullptr;
  void* context = nullptr;
  AvahiServiceResolver* resolvers[2] = {nullptr, nullptr};  // kIpv4, kIpv6
  bool finished[2] = {false, false};
  bool delivered = false;    // at least one address went out
  bool holdingIpv6 = false;  // resolved, waiting for IPv4 or the grace's end
  ResolvedInstance result;
  AvahiTimeout* grace = nullptr;
};

// Splits "_type._tcp.domain" after its second label.
bool splitQuery(const std::string& query, std::string* type, std::string* domain) {
  const auto first = query.find('.');
  if (first == std::string::npos) return false;
  const auto second = query.find('.', first + 1);
  if (second == std::string::npos) return false;
  *type = query.substr(0, second);
  *domain = query.substr(second + 1);
  return !domain->empty();
}

class AvahiDiscovery final : public ServiceDiscovery {
 public:
  static std::unique_ptr<ServiceDiscovery> create();
  ~AvahiDiscovery() override;

  long browse(const std::string& query, BrowseCallback callback, void* context,
              CancelRecord* cancel) override;
  long resolve(const std::string& instance, ResolveCallback callback, void* context,
               CancelRecord* cancel) override;
  long browseCancel(CancelRecord* cancel) override;
  long resolveCancel(CancelRecord* cancel) override;

 private:
  // Holds the event loop's lock, unless the caller is the event loop itself (a callback
  // starting a resolve), which already holds it.
  class LoopLock {
   public:
    explicit LoopLock(AvahiDiscovery& owner);
    ~LoopLock();
    LoopLock(const LoopLock&) = delete;
    LoopLock& operator=(const LoopLock&) = delete;

   private:
    AvahiThreadedPoll* poll_;
  };

  AvahiDiscovery() = default;
  void markLoopThread() { loopThread_.store(std::this_thread::get_id()); }
  bool onLoopThread() const { return loopThread_.load() == std::this_thread::get_id(); }
  RequestId nextId() { return ++lastId_; }

  static void onBrowse(AvahiServiceBrowser*, AvahiIfIndex, AvahiProtocol, AvahiBrowserEvent event,
                       const char* name, const char* type, const char* domain,
                       AvahiLookupResultFlags, void* userdata);
  static void onResolve(AvahiServiceResolver* resolver, AvahiIfIndex, AvahiProtocol,
                        AvahiResolverEvent event, const char*, const char*, const char*,
                        const char*, const AvahiAddress* address, std::uint16_t port,
                        AvahiStringList*, AvahiLookupResultFlags, void* userdata);
  static void onGraceOver(AvahiTimeout*, void* userdata);
  void armGrace(ResolveRequest& request);
  void deliverResolved(RequestId id, bool ipv4, bool ipv6);
  void settleResolve(RequestId id);
  void releaseResolve(ResolveRequest& request);

  AvahiThreadedPoll* poll_ = nullptr;
  AvahiClient* client_ = nullptr;
  std::atomic<std::thread::id> loopThread_{};
  RequestId lastId_ = 0;  // guarded by the event loop's lock, as are the maps
  std::map<RequestId, BrowseRequest> browses_;
  std::map<RequestId, ResolveRequest> resolves_;
};

AvahiDiscovery::LoopLock::LoopLock(AvahiDiscovery& owner)
    : poll_(owner.onLoopThread() ? nullptr : owner.poll_) {
  if (poll_ != nullptr) avahi_threaded_poll_lock(poll_);
}

AvahiDiscovery::LoopLock::~LoopLock() {
  if (poll_ != nullptr) avahi_threaded_poll_unlock(poll_);
}

std::unique_ptr<ServiceDiscovery> AvahiDiscovery::create() {
  std::unique_ptr<AvahiDiscovery> discovery(new AvahiDiscovery());
  discovery->poll_ = avahi_threaded_poll_new();
  if (discovery->poll_ == nullptr) return nullptr;
  int error = 0;
  discovery->client_ = avahi_client_new(avahi_threaded_poll_get(discovery->poll_),
                                        static_cast<AvahiClientFlags>(0), nullptr, nullptr, &error);
  if (discovery->client_ == nullptr) return nullptr;
  if (avahi_threaded_poll_start(discovery->poll_) != 0) return nullptr;
  return discovery;
}

AvahiDiscovery::~AvahiDiscovery() {
  if (poll_ != nullptr) avahi_threaded_poll_stop(poll_);
  // Freeing the client frees every browser and resolver still attached to it.
  if (client_ != nullptr) avahi_client_free(client_);
  // ...and freeing the event loop its remaining timeouts.
  if (poll_ != nullptr) avahi_threaded_poll_free(poll_);
}

long AvahiDiscovery::browse(const std::string& query, BrowseCallback callback, void* context,
                            CancelRecord* cancel) {
  std::string type, domain;
  if (!splitQuery(query, &type, &domain)) return kStatusFailed;
  const LoopLock lock(*this);
  const RequestId id = nextId();
  BrowseRequest& request = browses_[id];
  request = BrowseRequest{{this, id}, callback, context, nullptr};
  request.browser = avahi_service_browser_new(
      client_, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, type.c_str(), domain.c_str(),
      static_cast<AvahiLookupFlags>(0), &AvahiDiscovery::onBrowse, &request.ref);
  if (request.browser == nullptr) {
    browses_.erase(id);
    return kStatusFailed;
  }
  cancel->reserved = reinterpret_cast<void*>(static_cast<std::uintptr_t>(id));
  return kRequestPending;
}

long AvahiDiscovery::resolve(const std::string& instance, ResolveCallback callback, void* context,
                             CancelRecord* cancel) {
  char name[AVAHI_LABEL_MAX], type[AVAHI_DOMAIN_NAME_MAX], domain[AVAHI_DOMAIN_NAME_MAX];
  if (avahi_service_name_split(instance.c_str(), name, sizeof(name), type, sizeof(type), domain,
                               sizeof(domain)) != 0) {
    return kStatusFailed;
  }
  const LoopLock lock(*this);
  const RequestId id = nextId();
  ResolveRequest& request = resolves_[id];
  request.ref = {this, id};
  request.callback = callback;
  request.context = context;
  // Each family over its own transport: asked over the other one, Avahi finds no address.
  const AvahiProtocol families[2] = {AVAHI_PROTO_INET, AVAHI_PROTO_INET6};
  for (int i = 0; i < 2; ++i) {
    request.resolvers[i] = avahi_service_resolver_new(
        client_, AVAHI_IF_UNSPEC, families[i], name, type, domain, families[i],
        static_cast<AvahiLookupFlags>(0), &AvahiDiscovery::onResolve, &request.ref);
  }
  if (request.resolvers[0] == nullptr || request.resolvers[1] == nullptr) {
    releaseResolve(request);
    resolves_.erase(id);
    return kStatusFailed;
  }
  cancel->reserved = reinterpret_cast<void*>(static_cast<std::uintptr_t>(id));
  return kRequestPending;
}

long AvahiDiscovery::browseCancel(CancelRecord* cancel) {
  const RequestId id = reinterpret_cast<std::uintptr_t>(cancel->reserved);
  const LoopLock lock(*this);
  const auto found = browses_.find(id);
  if (found == browses_.end()) return kStatusFailed;
  avahi_service_browser_free(found->second.browser);
  browses_.erase(found);
  return 0;
}

long AvahiDiscovery::resolveCancel(CancelRecord* cancel) {
  const RequestId id = reinterpret_cast<std::uintptr_t>(cancel->reserved);
  const LoopLock lock(*this);
  const auto found = resolves_.find(id);
  if (found == resolves_.end()) return 0;  // it has finished already
  releaseResolve(found->second);
  resolves_.erase(found);
  return 0;
}

void AvahiDiscovery::onBrowse(AvahiServiceBrowser*, AvahiIfIndex, AvahiProtocol,
                              AvahiBrowserEvent event, const char* name, const char* type,
                              const char* domain, AvahiLookupResultFlags, void* userdata) {
  auto* ref = static_cast<RequestRef*>(userdata);
  AvahiDiscovery& self = *ref->owner;
  self.markLoopThread();
  const auto found = self.browses_.find(ref->id);
  if (found == self.browses_.end()) return;
  const BrowseRequest request = found->second;
  if (event == AVAHI_BROWSER_FAILURE) {
    request.callback(kStatusFailed, request.context, nullptr);
    return;
  }
  if (event != AVAHI_BROWSER_NEW) return;
  char instance[AVAHI_DOMAIN_NAME_MAX];
  if (avahi_service_name_join(instance, sizeof(instance), name, type, domain) != 0) return;
  const std::string text(instance);
  request.callback(0, request.context, &text);
}

void AvahiDiscovery::onResolve(AvahiServiceResolver* resolver, AvahiIfIndex, AvahiProtocol,
                               AvahiResolverEvent event, const char*, const char*, const char*,
                               const char*, const AvahiAddress* address, std::uint16_t port,
                               AvahiStringList* txt, AvahiLookupResultFlags, void* userdata) {
  auto* ref = static_cast<RequestRef*>(userdata);
  AvahiDiscovery& self = *ref->owner;
  self.markLoopThread();
  const auto found = self.resolves_.find(ref->id);
  if (found == self.resolves_.end()) return;
  ResolveRequest& request = found->second;
  const int family = resolver == request.resolvers[kIpv4] ? kIpv4 : kIpv6;
  avahi_service_resolver_free(request.resolvers[family]);
  request.resolvers[family] = nullptr;
  request.finished[family] = true;
  const bool resolved = event == AVAHI_RESOLVER_FOUND && address != nullptr;
  if (resolved) {
    request.result.port = port;
    request.result.text.clear();
    for (AvahiStringList* entry = txt; entry != nullptr; entry = avahi_string_list_get_next(entry)) {
      request.result.text.emplace_back(
          reinterpret_cast<const char*>(avahi_string_list_get_text(entry)),
          avahi_string_list_get_size(entry));
    }
    if (family == kIpv4) {
      std::memcpy(request.result.ipv4.data(), &address->data.ipv4.address, 4);
    } else {
      std::memcpy(request.result.ipv6.data(), address->data.ipv6.address, 16);
    }
  }
  const RequestId id = ref->id;
  if (family == kIpv4) {
    // A held IPv6 address goes out with it, behind it.
    if (resolved || request.holdingIpv6) self.deliverResolved(id, resolved, request.holdingIpv6);
  } else if (resolved && (request.delivered || request.finished[kIpv4])) {
    self.deliverResolved(id, false, true);
  } else if (resolved) {
    request.holdingIpv6 = true;
    self.armGrace(request);
  }
  self.settleResolve(id);
}

void AvahiDiscovery::armGrace(ResolveRequest& request) {
  timeval deadline;
  avahi_elapse_time(&deadline, kIpv4GraceMs, 0);
  const AvahiPoll* api = avahi_threaded_poll_get(poll_);
  request.grace = api->timeout_new(api, &deadline, &AvahiDiscovery::onGraceOver, &request.ref);
}

void AvahiDiscovery::onGraceOver(AvahiTimeout*, void* userdata) {
  auto* ref = static_cast<RequestRef*>(userdata);
  AvahiDiscovery& self = *ref->owner;
  self.markLoopThread();
  const auto found = self.resolves_.find(ref->id);
  if (found == self.resolves_.end() || !found->second.holdingIpv6) return;
  self.deliverResolved(ref->id, false, true);
}

// Hands the given families' addresses on; runs on the event loop. The callback may cancel the
// request, so nothing of it is touched afterwards.
void AvahiDiscovery::deliverResolved(RequestId id, bool ipv4, bool ipv6) {
  ResolveRequest& request = resolves_.at(id);
  if (request.grace != nullptr) avahi_threaded_poll_get(poll_)->timeout_free(request.grace);
  request.grace = nullptr;
  request.holdingIpv6 = false;
  request.delivered = true;
  ResolvedInstance instance = request.result;
  instance.hasIpv4 = ipv4;
  instance.hasIpv6 = ipv6;
  const ResolveCallback callback = request.callback;
  void* const context = request.context;
  callback(0, context, &instance);
}

// Forgets a request whose families have both finished; one that found nothing fails.
void AvahiDiscovery::settleResolve(RequestId id) {
  const auto found = resolves_.find(id);
  if (found == resolves_.end()) return;
  ResolveRequest& request = found->second;
  if (!request.finished[kIpv4] || !request.finished[kIpv6] || request.holdingIpv6) return;
  const bool delivered = request.delivered;
  const ResolveCallback callback = request.callback;
  void* const context = request.context;
  releaseResolve(request);
  resolves_.erase(found);
  if (!delivered) callback(kStatusFailed, context, nullptr);
}

void AvahiDiscovery::releaseResolve(ResolveRequest& request) {
  for (auto*& resolver : request.resolvers) {
    if (resolver != nullptr) avahi_service_resolver_free(resolver);
    resolver = nullptr;
  }
  if (request.grace != nullptr) avahi_threaded_poll_get(poll_)->timeout_free(request.grace);
  request.grace = nullptr;
}

}  // namespace

std::unique_ptr<ServiceDiscovery> ServiceDiscovery::open() {
  return AvahiDiscovery::create();
}

}  // namespace vortane::dnssd
