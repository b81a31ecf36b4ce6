#include <arpa/nameser.h>
#include <netinet/in.h>
#include <resolv.h>

#include <cstring>

#include "common/dns/dns_lookup.h"

namespace vortane::net {

std::optional<std::vector<Ipv4>> lookupA(const std::string& name) {
  // A resolver state of our own: look-ups may run on several threads at once.
  struct __res_state state;
  std::memset(&state, 0, sizeof(state));
  if (res_ninit(&state) != 0) return std::nullopt;
  unsigned char answer[NS_MAXMSG];
  const int length = res_nquery(&state, name.c_str(), ns_c_in, ns_t_a, answer, sizeof(answer));
  res_nclose(&state);
  ns_msg message;
  if (length < 0 || ns_initparse(answer, length, &message) != 0) return std::nullopt;
  std::vector<Ipv4> addresses;
  for (int i = 0; i < ns_msg_count(message, ns_s_an); ++i) {
    ns_rr record;
    if (ns_parserr(&message, ns_s_an, i, &record) != 0) break;
    if (ns_rr_type(record) != ns_t_a || ns_rr_rdlen(record) != 4) continue;
    Ipv4 address;
    std::memcpy(address.data(), ns_rr_rdata(record), 4);
    addresses.push_back(address);
  }
  return addresses;
}

std::vector<Ipv4> systemNameServers() {
  struct __res_state state;
  std::memset(&state, 0, sizeof(state));
  if (res_ninit(&state) != 0) return {};
  std::vector<Ipv4> servers;
  for (int i = 0; i < state.nscount; ++i) {
    const sockaddr_in& server = state.nsaddr_list[i];
    if (server.sin_family != AF_INET) continue;
    Ipv4 address;
    std::memcpy(address.data(), &server.sin_addr, 4);
    servers.push_back(address);
  }
  res_nclose(&state);
  return servers;
}

}  // namespace vortane::net
