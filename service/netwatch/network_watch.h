#pragma once

// Tells the service of what happens under a tunnel: the network changed (judged once per burst),
// the computer goes to sleep, or it woke up, and whether the system's own check meets a
// sign-in page on the network. Events come on a thread of the watch's own, which
// lives as long as the watch.

#include <functional>
#include <memory>

#include "service/netwatch/network/network_view.h"

namespace vortane::netwatch {

enum class WatchEvent { changed, suspending, resumed, signInPage, noSignInPage };

const char* watchEventText(WatchEvent event);

// The network as the system sees it now.
NetworkView readNetworkView();

class NetworkWatch {
 public:
  // `view` is the network after the event.
  using Sink = std::function<void(WatchEvent event, const NetworkView& view)>;

  explicit NetworkWatch(Sink sink);
  ~NetworkWatch();
  NetworkWatch(const NetworkWatch&) = delete;
  NetworkWatch& operator=(const NetworkWatch&) = delete;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace vortane::netwatch
