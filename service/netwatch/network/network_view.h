#pragma once

// What the computer's network looks like at one moment, as far as a tunnel cares: which links
// carry traffic, the addresses on them and where the default routes leave. The tunnel's own
// device is part of the picture; the functions below leave it out by name.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace vortane::netwatch {

struct LinkView {
  int index = 0;
  std::string name;
  bool running = false;  // up, with a carrier
  bool loopback = false;
};

// Addresses a peer could answer to: no loopback, no link-local.
struct AddressView {
  int index = 0;
  int family = 0;  // 4 or 6
  std::array<std::uint8_t, 16> bytes{};

  bool operator==(const AddressView&) const = default;
};

struct DefaultRouteView {
  int index = 0;
  int family = 0;  // 4 or 6
  std::uint32_t metric = 0;
  std::array<std::uint8_t, 16> gateway{};  // zero for a route on the link

  bool operator==(const DefaultRouteView&) const = default;
};

struct NetworkView {
  std::vector<LinkView> links;
  std::vector<AddressView> addresses;
  std::vector<DefaultRouteView> defaultRoutes;
};

// A link other than loopback and `tunnel` runs and has an address: a peer may be reachable.
bool usable(const NetworkView& view, const std::string& tunnel);

// The link that the best default route (lowest metric, IPv4 first) leaves through, leaving the
// tunnel's own routes out; empty when there is none.
std::string defaultDevice(const NetworkView& view, const std::string& tunnel);

// That route itself, or a route with index 0 when there is none.
DefaultRouteView bestDefaultRoute(const NetworkView& view, const std::string& tunnel);

// The link's name, or empty when the view has no link of that index.
std::string linkName(const NetworkView& view, int index);

}  // namespace vortane::netwatch
