#pragma once

// Announces the peer on the local network by DNS service discovery, the way a phone offering
// the relay does, through the system's avahi-daemon. The announcement lasts as long as the
// object.

#include <memory>
#include <string>

namespace vortane::testpeer {

class Announcer {
 public:
  // Null (with a message on standard error) when the daemon cannot be reached or refuses.
  // `text` is the TXT record's one string ("key=value"), or none when empty.
  static std::unique_ptr<Announcer> start(const std::string& instance, int port,
                                          const std::string& text);
  ~Announcer();
  Announcer(const Announcer&) = delete;
  Announcer& operator=(const Announcer&) = delete;

 private:
  Announcer() = default;
  struct Parts;
  std::unique_ptr<Parts> parts_;
};

}  // namespace vortane::testpeer
