#pragma once

// Views of a computer's network made by hand, for the rules that judge its changes.

#include <cstdint>

#include "service/netwatch/network/network_view.h"

namespace vortane::testing_network {

using netwatch::AddressView;
using netwatch::DefaultRouteView;
using netwatch::NetworkView;

inline AddressView v4(int index, std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) {
  AddressView address;
  address.index = index;
  address.family = 4;
  address.bytes = {a, b, c, d};
  return address;
}

inline DefaultRouteView via(int index, std::uint8_t last, std::uint32_t metric = 100) {
  DefaultRouteView route;
  route.index = index;
  route.family = 4;
  route.metric = metric;
  route.gateway = {192, 168, 1, last};
  return route;
}

// A laptop: loopback, wired (2, 192.168.1.20) and wireless (3, 10.0.0.7) links, and the tunnel
// (9); the wired link is the way out.
inline NetworkView laptop() {
  NetworkView view;
  view.links = {{1, "lo", true, true},
                {2, "eth0", true, false},
                {3, "wlan0", true, false},
                {9, "VORTANE", true, false}};
  view.addresses = {v4(1, 127, 0, 0, 1), v4(2, 192, 168, 1, 20), v4(3, 10, 0, 0, 7),
                    v4(9, 10, 77, 0, 2)};
  view.defaultRoutes = {via(2, 1), via(3, 254, 600)};
  DefaultRouteView tunnel;
  tunnel.index = 9;
  tunnel.family = 4;
  tunnel.metric = 1;
  view.defaultRoutes.push_back(tunnel);
  return view;
}

}  // namespace vortane::testing_network
