#include "tools/testpeer/announcer.h"

#include <avahi-client/client.h>
#include <avahi-client/publish.h>
#include <avahi-common/error.h>
#include <avahi-common/simple-watch.h>
#include <avahi-common/thread-watch.h>

#include <cstdio>

namespace vortane::testpeer {
namespace {

constexpr const char* kServiceType = "_vortane_any._tcp";

void onGroupState(AvahiEntryGroup*, AvahiEntryGroupState state, void*) {
  if (state == AVAHI_ENTRY_GROUP_ESTABLISHED) {
    std::printf("announced\n");
    std::fflush(stdout);
  } else if (state == AVAHI_ENTRY_GROUP_COLLISION || state == AVAHI_ENTRY_GROUP_FAILURE) {
    std::fprintf(stderr, "announcement failed\n");
  }
}

}  // namespace

struct Announcer::Parts {
  AvahiThreadedPoll* poll = nullptr;
  AvahiClient* client = nullptr;

  ~Parts() {
    if (poll != nullptr) avahi_threaded_poll_stop(poll);
    if (client != nullptr) avahi_client_free(client);  // withdraws the entry group too
    if (poll != nullptr) avahi_threaded_poll_free(poll);
  }
};

std::unique_ptr<Announcer> Announcer::start(const std::string& instance, int port,
                                            const std::string& text) {
  std::unique_ptr<Announcer> announcer(new Announcer());
  announcer->parts_ = std::make_unique<Parts>();
  Parts& parts = *announcer->parts_;
  parts.poll = avahi_threaded_poll_new();
  int error = 0;
  if (parts.poll != nullptr) {
    parts.client = avahi_client_new(avahi_threaded_poll_get(parts.poll),
                                    static_cast<AvahiClientFlags>(0), nullptr, nullptr, &error);
  }
  if (parts.client == nullptr) {
    std::fprintf(stderr, "no avahi-daemon: %s\n", avahi_strerror(error));
    return nullptr;
  }
  AvahiEntryGroup* group = avahi_entry_group_new(parts.client, &onGroupState, nullptr);
  if (group == nullptr ||
      avahi_entry_group_add_service(
          group, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, static_cast<AvahiPublishFlags>(0),
          instance.c_str(), kServiceType, nullptr, nullptr, static_cast<std::uint16_t>(port),
          text.empty() ? nullptr : text.c_str(), nullptr) != 0 ||
      avahi_entry_group_commit(group) != 0 || avahi_threaded_poll_start(parts.poll) != 0) {
    std::fprintf(stderr, "cannot announce: %s\n", avahi_strerror(avahi_client_errno(parts.client)));
    return nullptr;
  }
  return announcer;
}

Announcer::~Announcer() = default;

}  // namespace vortane::testpeer
