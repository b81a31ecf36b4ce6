#include <winsock2.h>
#include <windows.h>
#include <windns.h>

#include <cstring>

#include "common/net/dns_lookup.h"

namespace vortane::net {

std::optional<std::vector<Ipv4>> lookupA(const std::string& name) {
  PDNS_RECORD records = nullptr;
  DnsQuery_A(name.c_str(), DNS_TYPE_A, DNS_QUERY_STANDARD, nullptr, &records, nullptr);
  if (records == nullptr) return std::nullopt;
  std::vector<Ipv4> addresses;
  for (PDNS_RECORD record = records; record != nullptr; record = record->pNext) {
    if (record->wType != DNS_TYPE_A) continue;
    Ipv4 address;
    std::memcpy(address.data(), &record->Data.A.IpAddress, 4);
    addresses.push_back(address);
  }
  DnsRecordListFree(records, DnsFreeRecordList);
  return addresses;
}

std::vector<Ipv4> systemNameServers() {
  return {};
}

}  // namespace vortane::net
