#include <avahi-client/client.h>
#include <avahi-client/lookup.h>
#include <avahi-common/domain.h>
#include <avahi-common/thread-watch.h>
#include <avahi-common/timeval.h>

#include <atomic>
#include <cstring>
#include <map>
#include <thread>

#include "service/control/service_discovery.h"

namespace vortane::dnssd {
namespace {

constexpr unsigned long kStatusFailed = 1;
// Avahi resolves one address family at a time; once one family answered, the other gets this
// long before the instance is delivered with what is known (a peer without IPv6 would otherwise
// hold its IPv4 address back until the resolver gives up).
constexpr unsigned kSecondFamilyGraceMs = 1000;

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
  AvahiServiceResolver* resolvers[2] = {nullptr, nullptr};  // IPv4, IPv6
  int pending = 2;
  bool found = false;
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
  void finishResolve(RequestId id);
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
                               AvahiStringList*, AvahiLookupResultFlags, void* userdata) {
  auto* ref = static_cast<RequestRef*>(userdata);
  AvahiDiscovery& self = *ref->owner;
  self.markLoopThread();
  const auto found = self.resolves_.find(ref->id);
  if (found == self.resolves_.end()) return;
  ResolveRequest& request = found->second;
  for (auto*& own : request.resolvers) {
    if (own != resolver) continue;
    avahi_service_resolver_free(own);
    own = nullptr;
    --request.pending;
  }
  if (event == AVAHI_RESOLVER_FOUND && address != nullptr) {
    request.found = true;
    request.result.port = port;
    if (address->proto == AVAHI_PROTO_INET) {
      request.result.hasIpv4 = true;
      std::memcpy(request.result.ipv4.data(), &address->data.ipv4.address, 4);
    } else if (address->proto == AVAHI_PROTO_INET6) {
      request.result.hasIpv6 = true;
      std::memcpy(request.result.ipv6.data(), address->data.ipv6.address, 16);
    }
  }
  if (request.pending == 0) {
    self.finishResolve(ref->id);
  } else if (request.found && request.grace == nullptr) {
    timeval deadline;
    avahi_elapse_time(&deadline, kSecondFamilyGraceMs, 0);
    request.grace = avahi_threaded_poll_get(self.poll_)
                        ->timeout_new(avahi_threaded_poll_get(self.poll_), &deadline,
                                      &AvahiDiscovery::onGraceOver, ref);
  }
}

void AvahiDiscovery::onGraceOver(AvahiTimeout*, void* userdata) {
  auto* ref = static_cast<RequestRef*>(userdata);
  ref->owner->markLoopThread();
  ref->owner->finishResolve(ref->id);
}

// Delivers a resolve's outcome once and forgets the request; runs on the event loop.
void AvahiDiscovery::finishResolve(RequestId id) {
  const auto found = resolves_.find(id);
  if (found == resolves_.end()) return;
  ResolveRequest request = found->second;
  releaseResolve(found->second);
  resolves_.erase(found);
  if (request.found) {
    request.callback(0, request.context, &request.result);
  } else {
    request.callback(kStatusFailed, request.context, nullptr);
  }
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
