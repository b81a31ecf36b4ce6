// The Windows adapter list read as a view and judged: adapter lists made by hand, as the IP
// Helper gives them, for a laptop that roams from its wired link to wireless.

#include "service/netwatch/network/network_view_win.h"

#include <gtest/gtest.h>
#include <ws2tcpip.h>

#include <cstring>
#include <deque>
#include <string>

#include "service/netwatch/network/network_verdict.h"

namespace vortane::netwatch {
namespace {

// Owns the adapters and every address they point at.
class AdapterList {
 public:
  IP_ADAPTER_ADDRESSES& add(const wchar_t* name, IF_INDEX index, bool up,
                            IFTYPE type = IF_TYPE_ETHERNET_CSMACD) {
    IP_ADAPTER_ADDRESSES& adapter = adapters_.emplace_back();
    std::memset(&adapter, 0, sizeof(adapter));
    adapter.FriendlyName = const_cast<wchar_t*>(name);
    adapter.IfIndex = index;
    adapter.OperStatus = up ? IfOperStatusUp : IfOperStatusDown;
    adapter.IfType = type;
    adapter.Ipv4Metric = 25;
    if (adapters_.size() > 1) adapters_[adapters_.size() - 2].Next = &adapter;
    return adapter;
  }
  void address(IP_ADAPTER_ADDRESSES& adapter, const char* text) {
    IP_ADAPTER_UNICAST_ADDRESS& entry = unicast_.emplace_back();
    std::memset(&entry, 0, sizeof(entry));
    entry.Address = socketAddress(text);
    entry.Next = adapter.FirstUnicastAddress;
    adapter.FirstUnicastAddress = &entry;
  }
  void gateway(IP_ADAPTER_ADDRESSES& adapter, const char* text) {
    IP_ADAPTER_GATEWAY_ADDRESS_LH& entry = gateways_.emplace_back();
    std::memset(&entry, 0, sizeof(entry));
    entry.Address = socketAddress(text);
    adapter.FirstGatewayAddress = &entry;
  }
  NetworkView view() const { return viewFromAdapters(adapters_.empty() ? nullptr : &adapters_[0]); }

 private:
  SOCKET_ADDRESS socketAddress(const char* text) {
    sockaddr_in6& storage = sockets_.emplace_back();
    std::memset(&storage, 0, sizeof(storage));
    SOCKET_ADDRESS address{};
    address.lpSockaddr = reinterpret_cast<sockaddr*>(&storage);
    auto* v4 = reinterpret_cast<sockaddr_in*>(&storage);
    if (inet_pton(AF_INET, text, &v4->sin_addr) == 1) {
      v4->sin_family = AF_INET;
      address.iSockaddrLength = sizeof(sockaddr_in);
    } else {
      storage.sin6_family = AF_INET6;
      inet_pton(AF_INET6, text, &storage.sin6_addr);
      address.iSockaddrLength = sizeof(sockaddr_in6);
    }
    return address;
  }

  // deques: what was handed out stays where it is
  std::deque<IP_ADAPTER_ADDRESSES> adapters_;
  std::deque<IP_ADAPTER_UNICAST_ADDRESS> unicast_;
  std::deque<IP_ADAPTER_GATEWAY_ADDRESS_LH> gateways_;
  std::deque<sockaddr_in6> sockets_;
};

// Loopback, a wired and a wireless adapter, the tunnel's; `wiredUp` says whether the cable is in.
NetworkView laptop(bool wiredUp, bool wirelessUp = true) {
  AdapterList list;
  IP_ADAPTER_ADDRESSES& loopback =
      list.add(L"Loopback Pseudo-Interface 1", 1, true, IF_TYPE_SOFTWARE_LOOPBACK);
  list.address(loopback, "127.0.0.1");
  IP_ADAPTER_ADDRESSES& wired = list.add(L"Ethernet", 4, wiredUp);
  list.address(wired, "192.168.1.20");
  list.address(wired, "fe80::1");
  list.gateway(wired, "192.168.1.1");
  IP_ADAPTER_ADDRESSES& wireless = list.add(L"Wi-Fi", 7, wirelessUp, IF_TYPE_IEEE80211);
  list.address(wireless, "10.0.0.7");
  list.address(wireless, "169.254.3.4");
  list.gateway(wireless, "10.0.0.1");
  wireless.Ipv4Metric = 50;
  IP_ADAPTER_ADDRESSES& tunnel = list.add(L"VORTANE", 12, true, IF_TYPE_PROP_VIRTUAL);
  list.address(tunnel, "10.77.0.2");
  return list.view();
}

TEST(WindowsNetworkView, ReadsLinksAddressesAndWaysOut) {
  const NetworkView view = laptop(true);
  ASSERT_EQ(view.links.size(), 4u);
  EXPECT_EQ(view.links[1].name, "Ethernet");
  EXPECT_TRUE(view.links[0].loopback);
  EXPECT_TRUE(view.links[2].running);
  // Loopback, link-local and automatic (169.254) addresses reach no peer.
  ASSERT_EQ(view.addresses.size(), 3u);
  EXPECT_EQ(view.addresses[0].index, 4);
  EXPECT_EQ(view.addresses[0].bytes[3], 20);
  ASSERT_EQ(view.defaultRoutes.size(), 2u);
  EXPECT_EQ(view.defaultRoutes[1].metric, 50u);
  EXPECT_EQ(defaultDevice(view, "VORTANE"), "Ethernet");
}

TEST(WindowsNetworkView, JudgesARoamAndAnOutage) {
  AddressView wiredAddress;
  wiredAddress.family = 4;
  wiredAddress.bytes = {192, 168, 1, 20};
  const SessionPath path{"VORTANE", "Ethernet", wiredAddress};
  EXPECT_EQ(judgeChange(laptop(true), laptop(true), path), NetworkVerdict::keep);
  // The cable is pulled: wireless carries on, the session moves there.
  EXPECT_EQ(judgeChange(laptop(true), laptop(false), path), NetworkVerdict::newSession);
  EXPECT_EQ(defaultDevice(laptop(false), "VORTANE"), "Wi-Fi");
  // Wireless lost too: nothing to reach a peer by; its return is a new session.
  EXPECT_EQ(judgeChange(laptop(false), laptop(false, false), path), NetworkVerdict::noNetwork);
  EXPECT_EQ(judgeChange(laptop(false, false), laptop(false), path), NetworkVerdict::newSession);
}

}  // namespace
}  // namespace vortane::netwatch
