#include <arpa/nameser.h>
#include <netinet/in.h>
#include <netdb.h>
#include <resolv.h>

#include <cstring>
#include <string>

#include "common/dns/dns_lookup.h"

namespace vortane::net {

namespace {

Failure noAddress(const char* why) {
  return failure(ServiceErrorCode::none, why);
}

// The resolver's reason in words the log can use.
Failure lookupFailure(int resolverError) {
  switch (resolverError) {
    case HOST_NOT_FOUND:
      return noAddress("name not found");
    case TRY_AGAIN:
      return noAddress("no answer from the name servers");
    case NO_RECOVERY:
      return noAddress("the name servers failed");
    case NO_DATA:
      return noAddress("the name has no address");
    default:
      return noAddress("the look-up failed");
  }
}

// Calls `take(record)` for each answer record of `type` for `name`.
template <typename Take>
Status query(const std::string& name, int type, Take&& take) {
  // A resolver state of our own: look-ups may run on several threads at once.
  struct __res_state state;
  std::memset(&state, 0, sizeof(state));
  if (res_ninit(&state) != 0) return noAddress("the resolver could not be read");
  unsigned char answer[NS_MAXMSG];
  const int length = res_nquery(&state, name.c_str(), ns_c_in, type, answer, sizeof(answer));
  const int resolverError = state.res_h_errno;
  res_nclose(&state);
  if (length < 0) return lookupFailure(resolverError);
  ns_msg message;
  if (ns_initparse(answer, length, &message) != 0) return noAddress("the answer made no sense");
  for (int i = 0; i < ns_msg_count(message, ns_s_an); ++i) {
    ns_rr record;
    if (ns_parserr(&message, ns_s_an, i, &record) != 0) break;
    if (ns_rr_type(record) == type) take(record);
  }
  return {};
}

}  // namespace

Result<std::vector<Ipv4>> lookupA(const std::string& name) {
  std::vector<Ipv4> addresses;
  const Status status = query(name, ns_t_a, [&](const ns_rr& record) {
    if (ns_rr_rdlen(record) != 4) return;
    Ipv4 address;
    std::memcpy(address.data(), ns_rr_rdata(record), 4);
    addresses.push_back(address);
  });
  if (!status.ok()) return status.failure();
  return addresses;
}

Result<std::vector<std::string>> lookupTxt(const std::string& name) {
  std::vector<std::string> strings;
  const Status status = query(name, ns_t_txt, [&](const ns_rr& record) {
    // One or more character strings, each its length byte and that many bytes.
    const unsigned char* at = ns_rr_rdata(record);
    const unsigned char* end = at + ns_rr_rdlen(record);
    while (at < end && at + 1 + *at <= end) {
      strings.emplace_back(reinterpret_cast<const char*>(at + 1), *at);
      at += 1 + *at;
    }
  });
  if (!status.ok()) return status.failure();
  return strings;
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
