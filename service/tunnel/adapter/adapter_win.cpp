#include <winsock2.h>
#include <windows.h>

// The IP Helper's row types need the address types declared first.
#include <ws2ipdef.h>

#include <iphlpapi.h>

#include <array>
#include <cstring>
#include <string>

#include "common/process/system_library_win.h"
#include "service/tunnel/adapter/adapter.h"
#include "service/tunnel/adapter/wintun_api.h"

namespace vortane {
namespace {

// Every one must be present, even those never called: a partial library is not the driver
// we expect.
constexpr std::array<const char*, 14> kEntryPoints = {
    "WintunCreateAdapter",
    "WintunCloseAdapter",
    "WintunOpenAdapter",
    "WintunGetAdapterLUID",
    "WintunGetRunningDriverVersion",
    "WintunDeleteDriver",
    "WintunSetLogger",
    "WintunStartSession",
    "WintunEndSession",
    "WintunGetReadWaitEvent",
    "WintunReceivePacket",
    "WintunReleaseReceivePacket",
    "WintunAllocateSendPacket",
    "WintunSendPacket",
};
enum Entry {
  createAdapter,
  closeAdapterEntry,
  openAdapter,
  getAdapterLuid,
  getRunningDriverVersion,
  deleteDriver,
  setLogger,
  startSession,
  endSession,
  getReadWaitEvent,
  receivePacket,
  releaseReceivePacket,
  allocateSendPacket,
  sendPacket,
};

// {DB7C0F3E-5425-4B3E-9815-83AB4BC40052}: the same adapter identity on every machine and run.
constexpr GUID kAdapterGuid = {
    0xDB7C0F3E, 0x5425, 0x4B3E, {0x98, 0x15, 0x83, 0xAB, 0x4B, 0xC4, 0x00, 0x52}};
constexpr DWORD kRingCapacity = 0x400000;
constexpr ULONG kDefaultRouteMetric = 1;

template <typename Function>
Function as(FARPROC entry) {
  return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(entry));
}

// The bound library and the adapter made with it.
struct WintunLibrary {
  std::uint64_t luid = 0;  // of the adapter, once made
  HMODULE module = nullptr;
  std::array<FARPROC, kEntryPoints.size()> entries{};
  wintun::Adapter adapter = nullptr;
  wintun::Session session = nullptr;
  HANDLE readEvent = nullptr;

  ~WintunLibrary() { release(); }
  void release() {
    if (module != nullptr) FreeLibrary(module);
    module = nullptr;
    entries.fill(nullptr);
  }
  template <typename Function>
  Function get(Entry entry) const {
    return as<Function>(entries[entry]);
  }
};

WintunLibrary& library() {
  static WintunLibrary instance;
  return instance;
}

thread_local DWORD lastError = 0;

// IP Helper entry points that older systems (and Wine) lack are bound at run time; a missing
// one behaves as that call failing.
struct DnsInterfaceSettings {
  ULONG version;
  ULONG64 flags;
  PWSTR domain;
  PWSTR nameServer;
  PWSTR searchList;
  ULONG registrationEnabled;
  ULONG registerAdapterName;
  ULONG enableLlmnr;
  ULONG queryAdapterName;
  PWSTR profileNameServer;
};
constexpr ULONG kDnsSettingsVersion1 = 1;
constexpr ULONG64 kDnsSettingNameServer = 0x2;

// The IP Helper's calls that Wine lacks are bound by name.
class IpHelper : public process::SystemLibrary {
 public:
  IpHelper() : SystemLibrary(L"iphlpapi.dll") {}
};

void setAddress(SOCKADDR_INET& target, int family, const std::uint8_t* bytes) {
  std::memset(&target, 0, sizeof(target));
  target.si_family = static_cast<ADDRESS_FAMILY>(family);
  if (family == AF_INET) {
    std::memcpy(&target.Ipv4.sin_addr, bytes, 4);
  } else {
    std::memcpy(&target.Ipv6.sin6_addr, bytes, 16);
  }
}

void addUnicastAddresses(const IpHelper& ip, std::uint64_t luid, const AdapterAddresses& a) {
  const auto init =
      ip.find<VOID(WINAPI*)(MIB_UNICASTIPADDRESS_ROW*)>("InitializeUnicastIpAddressEntry");
  const auto create =
      ip.find<DWORD(WINAPI*)(const MIB_UNICASTIPADDRESS_ROW*)>("CreateUnicastIpAddressEntry");
  if (init == nullptr || create == nullptr) return;
  const struct {
    int family;
    const std::uint8_t* address;
    UINT8 prefix;
  } rows[] = {{AF_INET, a.clientV4.data(), 32}, {AF_INET6, a.clientV6.data(), 128}};
  for (const auto& r : rows) {
    MIB_UNICASTIPADDRESS_ROW row;
    init(&row);
    row.InterfaceLuid.Value = luid;
    setAddress(row.Address, r.family, r.address);
    row.OnLinkPrefixLength = r.prefix;
    row.DadState = IpDadStatePreferred;
    create(&row);
  }
}

void addRoutes(const IpHelper& ip, std::uint64_t luid, const AdapterAddresses& a) {
  const auto init = ip.find<VOID(WINAPI*)(MIB_IPFORWARD_ROW2*)>("InitializeIpForwardEntry");
  const auto create = ip.find<DWORD(WINAPI*)(const MIB_IPFORWARD_ROW2*)>("CreateIpForwardEntry2");
  if (init == nullptr || create == nullptr) return;
  static const std::uint8_t kAny[16] = {};
  // The peer on the link, then everything through the peer, for each family in turn.
  const struct {
    int family;
    const std::uint8_t* destination;
    UINT8 prefix;
    const std::uint8_t* nextHop;
    bool metricOne;
  } routes[] = {
      {AF_INET, a.peerV4.data(), 32, kAny, false},
      {AF_INET, kAny, 0, a.peerV4.data(), true},
      {AF_INET6, a.peerV6.data(), 128, kAny, false},
      {AF_INET6, kAny, 0, a.peerV6.data(), true},
  };
  for (const auto& r : routes) {
    MIB_IPFORWARD_ROW2 row;
    init(&row);
    row.InterfaceLuid.Value = luid;
    setAddress(row.DestinationPrefix.Prefix, r.family, r.destination);
    row.DestinationPrefix.PrefixLength = r.prefix;
    setAddress(row.NextHop, r.family, r.nextHop);
    if (r.metricOne) row.Metric = kDefaultRouteMetric;
    create(&row);
  }
}

void setDnsServers(const IpHelper& ip, std::uint64_t luid) {
  const auto toGuid = ip.find<DWORD(WINAPI*)(const NET_LUID*, GUID*)>("ConvertInterfaceLuidToGuid");
  const auto setDns =
      ip.find<DWORD(WINAPI*)(GUID, const DnsInterfaceSettings*)>("SetInterfaceDnsSettings");
  if (toGuid == nullptr || setDns == nullptr) return;
  NET_LUID netLuid;
  netLuid.Value = luid;
  GUID guid;
  if (toGuid(&netLuid, &guid) != NO_ERROR) return;
  wchar_t servers[] = L"1.1.1.1, 8.8.8.8";
  DnsInterfaceSettings settings{};
  settings.version = kDnsSettingsVersion1;
  settings.flags = kDnsSettingNameServer;
  settings.nameServer = servers;
  setDns(guid, &settings);
}

// Runs the system's netsh with `arguments`, without a console and inheriting no handles, and
// waits for it. Always the system folder's copy: never one planted in the current folder.
void runNetsh(const wchar_t* arguments) {
  wchar_t folder[MAX_PATH];
  const UINT length = GetSystemDirectoryW(folder, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return;
  const std::wstring program = std::wstring(folder, length) + L"\\netsh.exe";
  std::wstring commandLine = std::wstring(L"netsh ") + arguments;
  STARTUPINFOW startup;
  GetStartupInfoW(&startup);
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE,
                      CREATE_NO_WINDOW, nullptr, nullptr, &startup, &process)) {
    return;
  }
  WaitForSingleObject(process.hProcess, INFINITE);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
}

}  // namespace

int loadWintun() {
  WintunLibrary& wintun = library();
  if (wintun.module != nullptr) return 0;
  // Never the current directory or PATH: a planted DLL would run with our rights.
  const HMODULE module = LoadLibraryExW(
      L"wintun.dll", nullptr, LOAD_LIBRARY_SEARCH_APPLICATION_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (module == nullptr) return -1;
  wintun.module = module;
  for (std::size_t i = 0; i < kEntryPoints.size(); ++i) {
    wintun.entries[i] = GetProcAddress(module, kEntryPoints[i]);
    if (wintun.entries[i] == nullptr) {
      const DWORD error = GetLastError();
      wintun.release();
      SetLastError(error);
      return -1;
    }
  }
  return 0;
}

int unloadWintun() {
  library().release();
  return 0;
}

std::uint64_t adapterLuid() {
  return library().luid;
}

int setupAdapter(const AdapterAddresses& addresses) {
  WintunLibrary& w = library();
  if (w.module == nullptr) return -1;
  w.adapter = w.get<wintun::CreateAdapterFn>(createAdapter)(L"VORTANE", L"any", &kAdapterGuid);
  if (w.adapter == nullptr) return -1;
  std::uint64_t luid = 0;
  w.get<wintun::GetAdapterLuidFn>(getAdapterLuid)(w.adapter, &luid);
  w.luid = luid;
  // What the system refuses here does not stop the set-up.
  const IpHelper ip;
  addUnicastAddresses(ip, luid, addresses);
  addRoutes(ip, luid, addresses);
  setDnsServers(ip, luid);
  w.session = w.get<wintun::StartSessionFn>(startSession)(w.adapter, kRingCapacity);
  if (w.session == nullptr) {
    // Nothing is left behind: an adapter without its ring is of no use.
    closeAdapter();
    return -1;
  }
  runNetsh(L"interface ipv4 set interface \"VORTANE\" mtu = 1300");
  runNetsh(L"interface ipv6 set interface \"VORTANE\" mtu = 1300");
  w.readEvent = w.get<wintun::GetReadWaitEventFn>(getReadWaitEvent)(w.session);
  return 1;
}

int readPacket(std::uint8_t* buffer, int capacity) {
  const WintunLibrary& w = library();
  DWORD size = 0;
  BYTE* packet = w.get<wintun::ReceivePacketFn>(receivePacket)(w.session, &size);
  if (packet == nullptr) {
    lastError = GetLastError();
    return -1;
  }
  const DWORD taken = size < static_cast<DWORD>(capacity) ? size : static_cast<DWORD>(capacity);
  std::memcpy(buffer, packet, taken);
  w.get<wintun::ReleaseReceivePacketFn>(releaseReceivePacket)(w.session, packet);
  return static_cast<int>(taken);
}

int lastAdapterError() {
  return static_cast<int>(lastError);
}

int writePacket(const std::uint8_t* data, int length) {
  const WintunLibrary& w = library();
  BYTE* room = w.get<wintun::AllocateSendPacketFn>(allocateSendPacket)(w.session,
                                                                       static_cast<DWORD>(length));
  if (room == nullptr) return -1;
  std::memcpy(room, data, static_cast<std::size_t>(length));
  w.get<wintun::SendPacketFn>(sendPacket)(w.session, room);
  return length;
}

// The ring takes packets one by one at no extra cost: nothing is held back.
int queuePacket(const std::uint8_t* data, int length) {
  return writePacket(data, length);
}

void flushPackets() {}

int waitPacket(int milliseconds) {
  return WaitForSingleObject(library().readEvent, static_cast<DWORD>(milliseconds)) == WAIT_TIMEOUT
             ? 0
             : 1;
}

void closeAdapter() {
  WintunLibrary& w = library();
  if (w.session != nullptr) w.get<wintun::EndSessionFn>(endSession)(w.session);
  w.session = nullptr;
  w.readEvent = nullptr;
  if (w.adapter != nullptr) w.get<wintun::CloseAdapterFn>(closeAdapterEntry)(w.adapter);
  w.adapter = nullptr;
}

}  // namespace vortane
