#include <winsock2.h>
#include <windows.h>
#include <windns.h>
#include <ws2tcpip.h>

#include <iphlpapi.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/dns/dns_lookup.h"

namespace vortane::net {

Result<std::vector<Ipv4>> lookupA(const std::string& name) {
  PDNS_RECORD records = nullptr;
  const DNS_STATUS status =
      DnsQuery_A(name.c_str(), DNS_TYPE_A, DNS_QUERY_STANDARD, nullptr, &records, nullptr);
  if (records == nullptr) {
    if (status == DNS_ERROR_RCODE_NAME_ERROR)
      return failure(ServiceErrorCode::none, "name not found");
    if (status == ERROR_TIMEOUT) {
      return failure(ServiceErrorCode::none, "no answer from the name servers");
    }
    return failure(ServiceErrorCode::none, "the look-up failed: " + systemMessage(status));
  }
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

Result<std::vector<std::string>> lookupTxt(const std::string& name) {
  // The narrow records: their strings come as UTF-8 text.
  PDNS_RECORDA records = nullptr;
  const DNS_STATUS status =
      DnsQuery_UTF8(name.c_str(), DNS_TYPE_TEXT, DNS_QUERY_STANDARD, nullptr, &records, nullptr);
  if (records == nullptr) {
    if (status == DNS_ERROR_RCODE_NAME_ERROR || status == DNS_INFO_NO_RECORDS) {
      return std::vector<std::string>{};
    }
    return failure(ServiceErrorCode::none, "the look-up failed: " + systemMessage(status));
  }
  std::vector<std::string> strings;
  for (PDNS_RECORDA record = records; record != nullptr; record = record->pNext) {
    if (record->wType != DNS_TYPE_TEXT) continue;
    const DNS_TXT_DATAA& text = record->Data.TXT;
    for (DWORD i = 0; i < text.dwStringCount; ++i) strings.emplace_back(text.pStringArray[i]);
  }
  DnsFree(records, DnsFreeRecordList);
  return strings;
}

std::vector<Ipv4> systemNameServers() {
  ULONG size = 0;
  if (GetNetworkParams(nullptr, &size) != ERROR_BUFFER_OVERFLOW || size == 0) return {};
  std::vector<unsigned char> buffer(size);
  auto* params = reinterpret_cast<FIXED_INFO*>(buffer.data());
  if (GetNetworkParams(params, &size) != NO_ERROR) return {};
  std::vector<Ipv4> servers;
  for (const IP_ADDR_STRING* entry = &params->DnsServerList; entry != nullptr;
       entry = entry->Next) {
    Ipv4 address;
    if (inet_pton(AF_INET, entry->IpAddress.String, address.data()) == 1) {
      servers.push_back(address);
    }
  }
  return servers;
}

}  // namespace vortane::net
