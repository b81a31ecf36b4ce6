#include <winsock2.h>
#include <windows.h>

// Before the IP Helper: its routing table types are declared only beside these.
#include <ws2ipdef.h>

#include <iphlpapi.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/report/address_kind.h"
#include "common/report/system_snapshot.h"
#include "common/text/wide_text.h"

namespace vortane::report {
namespace {

IpAddress addressOf(const SOCKADDR* address) {
  IpAddress ip;
  if (address->sa_family == AF_INET) {
    ip.family = 4;
    std::memcpy(ip.bytes.data(), &reinterpret_cast<const SOCKADDR_IN*>(address)->sin_addr, 4);
  } else {
    ip.family = 6;
    std::memcpy(ip.bytes.data(), &reinterpret_cast<const SOCKADDR_IN6*>(address)->sin6_addr, 16);
  }
  return ip;
}

bool ipFamily(const SOCKADDR* address) {
  return address != nullptr && (address->sa_family == AF_INET || address->sa_family == AF_INET6);
}

// The adapters as the system lists them, with their unicast and name server addresses; empty
// when the system would not tell.
std::vector<unsigned char> adapterList() {
  ULONG size = 16 * 1024;
  std::vector<unsigned char> buffer;
  for (int tries = 0; tries < 3; ++tries) {
    buffer.resize(size);
    const ULONG status =
        GetAdaptersAddresses(AF_UNSPEC, GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST, nullptr,
                             reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()), &size);
    if (status == ERROR_SUCCESS) return buffer;
    if (status != ERROR_BUFFER_OVERFLOW) break;
  }
  return {};
}

template <typename Visit>
void forEachAdapter(const std::vector<unsigned char>& list, Visit visit) {
  if (list.empty()) return;
  for (auto* adapter = reinterpret_cast<const IP_ADAPTER_ADDRESSES*>(list.data());
       adapter != nullptr; adapter = adapter->Next) {
    visit(*adapter);
  }
}

std::string nameOf(const IP_ADAPTER_ADDRESSES& adapter) {
  return adapter.FriendlyName != nullptr ? text::narrow(adapter.FriendlyName)
                                         : std::string(adapter.AdapterName);
}

}  // namespace

std::string userName() {
  wchar_t name[257];
  DWORD length = 257;
  return GetUserNameW(name, &length) ? text::narrow(name) : std::string();
}

std::string osDescription() {
  using RtlGetVersionCall = LONG(WINAPI*)(OSVERSIONINFOW*);
  OSVERSIONINFOW version{};
  version.dwOSVersionInfoSize = sizeof(version);
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  const auto call = ntdll != nullptr ? reinterpret_cast<RtlGetVersionCall>(reinterpret_cast<void*>(
                                           GetProcAddress(ntdll, "RtlGetVersion")))
                                     : nullptr;
  if (call == nullptr || call(&version) != 0) return "Windows";
  SYSTEM_INFO system{};
  GetNativeSystemInfo(&system);
  const char* machine = system.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_AMD64   ? "x64"
                        : system.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_ARM64 ? "arm64"
                                                                                        : "x86";
  return "Windows " + std::to_string(version.dwMajorVersion) + "." +
         std::to_string(version.dwMinorVersion) + " build " +
         std::to_string(version.dwBuildNumber) + " " + machine;
}

std::string adaptersText() {
  std::string text;
  forEachAdapter(adapterList(), [&text](const IP_ADAPTER_ADDRESSES& adapter) {
    text += nameOf(adapter) + ": " + (adapter.OperStatus == IfOperStatusUp ? "up" : "down");
    for (auto* unicast = adapter.FirstUnicastAddress; unicast != nullptr; unicast = unicast->Next) {
      if (!ipFamily(unicast->Address.lpSockaddr)) continue;
      text += " " + addressText(addressOf(unicast->Address.lpSockaddr)) + "/" +
              std::to_string(unicast->OnLinkPrefixLength);
    }
    text += "\n";
  });
  return text.empty() ? "(the adapters could not be read)\n" : text;
}

std::string routesText() {
  std::map<NET_IFINDEX, std::string> names;
  forEachAdapter(adapterList(), [&names](const IP_ADAPTER_ADDRESSES& adapter) {
    names[adapter.IfIndex] = nameOf(adapter);
    if (adapter.Ipv6IfIndex != 0) names[adapter.Ipv6IfIndex] = nameOf(adapter);
  });
  MIB_IPFORWARD_TABLE2* raw = nullptr;
  if (GetIpForwardTable2(AF_UNSPEC, &raw) != NO_ERROR || raw == nullptr) {
    return "(no routes could be read)\n";
  }
  const std::unique_ptr<MIB_IPFORWARD_TABLE2, decltype(&FreeMibTable)> table(raw, FreeMibTable);
  std::string text;
  for (ULONG i = 0; i < table->NumEntries; ++i) {
    const MIB_IPFORWARD_ROW2& row = table->Table[i];
    const auto* destination = reinterpret_cast<const SOCKADDR*>(&row.DestinationPrefix.Prefix);
    const auto* gateway = reinterpret_cast<const SOCKADDR*>(&row.NextHop);
    if (!ipFamily(destination)) continue;
    const int length = row.DestinationPrefix.PrefixLength;
    text += length == 0 ? std::string("default")
                        : addressText(addressOf(destination)) + "/" + std::to_string(length);
    if (ipFamily(gateway)) {
      const IpAddress next = addressOf(gateway);
      bool direct = true;
      for (const std::uint8_t b : next.bytes) direct = direct && b == 0;
      if (!direct) text += " via " + addressText(next);
    }
    const auto name = names.find(row.InterfaceIndex);
    text += " dev " +
            (name != names.end() ? name->second : "#" + std::to_string(row.InterfaceIndex)) +
            " metric " + std::to_string(row.Metric) + "\n";
  }
  return text.empty() ? "(no routes could be read)\n" : text;
}

std::string nameServersText() {
  std::string text;
  forEachAdapter(adapterList(), [&text](const IP_ADAPTER_ADDRESSES& adapter) {
    for (auto* server = adapter.FirstDnsServerAddress; server != nullptr; server = server->Next) {
      if (!ipFamily(server->Address.lpSockaddr)) continue;
      text += addressText(addressOf(server->Address.lpSockaddr)) + " (" + nameOf(adapter) + ")\n";
    }
  });
  return text.empty() ? "(none)\n" : text;
}

}  // namespace vortane::report
