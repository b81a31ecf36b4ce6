#pragma once

// The Network List Manager's word on a sign-in page, asked for by the watch's thread now and
// then: a connected network whose internet connectivity (IPv4 or IPv6) is marked as hijacked
// by a web page. Without the Network List Manager (older systems, Wine's partial one) the
// answer is unknown.

#include "service/netwatch/portal/portal.h"

struct INetworkListManager;

namespace vortane::netwatch {

class PortalCheck {
 public:
  // On the thread that will ask: COM is started for it here and ended with this object.
  PortalCheck();
  ~PortalCheck();
  PortalCheck(const PortalCheck&) = delete;
  PortalCheck& operator=(const PortalCheck&) = delete;

  Portal ask();
  bool available() const { return manager_ != nullptr; }

 private:
  bool comStarted_ = false;
  INetworkListManager* manager_ = nullptr;
};

}  // namespace vortane::netwatch
