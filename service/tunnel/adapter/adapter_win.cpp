#include <winsock2.h>
#include <windows.h>

// The IP Helper's row types need the address types declared first.
#include <ws2ipdef.h>

#include <iphlpapi.h>

#include <array>
#include <cstring>
#include <memory>
#include <string>

#include "common/log/service_log.h"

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

Status refusal(DWORD error, const char* what) {
  if (error == NO_ERROR) return {};
  return failure(ServiceErrorCode::none,
                 std::string(what) + ": " + systemMessage(static_cast<int>(error)));
}

Status missingEntry(const char* name) {
  return failure(ServiceErrorCode::none, std::string("the system lacks ") + name);
}

void logRefusal(const Status& step) {
  if (!step.ok()) servicelog::write("the adapter's settings: " + step.message());
}

void setAddress(SOCKADDR_INET& target, int family, const std::uint8_t* bytes) {
  std::memset(&target, 0, sizeof(target));
  target.si_family = static_cast<ADDRESS_FAMILY>(family);
  if (family == AF_INET) {
    std::memcpy(&target.Ipv4.sin_addr, bytes, 4);
  } else {
    std::memcpy(&target.Ipv6.sin6_addr, bytes, 16);
  }
}

Status addUnicastAddresses(const IpHelper& ip, std::uint64_t luid, const AdapterAddresses& a) {
  const auto init =
      ip.find<VOID(WINAPI*)(MIB_UNICASTIPADDRESS_ROW*)>("InitializeUnicastIpAddressEntry");
  const auto create =
      ip.find<DWORD(WINAPI*)(const MIB_UNICASTIPADDRESS_ROW*)>("CreateUnicastIpAddressEntry");
  if (init == nullptr || create == nullptr) return missingEntry("CreateUnicastIpAddressEntry");
  DWORD refused = NO_ERROR;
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
    if (const DWORD error = create(&row); error != NO_ERROR && refused == NO_ERROR) refused = error;
  }
  return refusal(refused, "adding the addresses");
}

Status addRoutes(const IpHelper& ip, std::uint64_t luid, const AdapterAddresses& a) {
  const auto init = ip.find<VOID(WINAPI*)(MIB_IPFORWARD_ROW2*)>("InitializeIpForwardEntry");
  const auto create = ip.find<DWORD(WINAPI*)(const MIB_IPFORWARD_ROW2*)>("CreateIpForwardEntry2");
  if (init == nullptr || create == nullptr) return missingEntry("CreateIpForwardEntry2");
  DWORD refused = NO_ERROR;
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
    if (const DWORD error = create(&row); error != NO_ERROR && refused == NO_ERROR) refused = error;
  }
  return refusal(refused, "adding the routes");
}

Status setDnsServers(const IpHelper& ip, std::uint64_t luid) {
  const auto toGuid = ip.find<DWORD(WINAPI*)(const NET_LUID*, GUID*)>("ConvertInterfaceLuidToGuid");
  const auto setDns =
      ip.find<DWORD(WINAPI*)(GUID, const DnsInterfaceSettings*)>("SetInterfaceDnsSettings");
  if (toGuid == nullptr || setDns == nullptr) return missingEntry("SetInterfaceDnsSettings");
  NET_LUID netLuid;
  netLuid.Value = luid;
  GUID guid;
  if (const DWORD error = toGuid(&netLuid, &guid); error != NO_ERROR) {
    return refusal(error, "finding the adapter's GUID");
  }
  wchar_t servers[] = L"1.1.1.1, 8.8.8.8";
  DnsInterfaceSettings settings{};
  settings.version = kDnsSettingsVersion1;
  settings.flags = kDnsSettingNameServer;
  settings.nameServer = servers;
  return refusal(setDns(guid, &settings), "setting the DNS servers");
}

// Runs the system's netsh with `arguments`, without a console and inheriting no handles, and
// waits for it. Always the system folder's copy: never one planted in the current folder.
Status runNetsh(const wchar_t* arguments) {
  wchar_t folder[MAX_PATH];
  const UINT length = GetSystemDirectoryW(folder, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return refusal(GetLastError(), "finding netsh");
  const std::wstring program = std::wstring(folder, length) + L"\\netsh.exe";
  std::wstring commandLine = std::wstring(L"netsh ") + arguments;
  STARTUPINFOW startup;
  GetStartupInfoW(&startup);
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE,
                      CREATE_NO_WINDOW, nullptr, nullptr, &startup, &process)) {
    return refusal(GetLastError(), "starting netsh");
  }
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD exitCode = 0;
  GetExitCodeProcess(process.hProcess, &exitCode);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  if (exitCode == 0) return {};
  return failure(ServiceErrorCode::none, "netsh ended with " + std::to_string(exitCode));
}

// The bound driver library with every entry point it must have.
class WintunLibrary final : public AdapterLibrary {
 public:
  explicit WintunLibrary(HMODULE module) : module_(module) {}
  ~WintunLibrary() override { FreeLibrary(module_); }
  WintunLibrary(const WintunLibrary&) = delete;
  WintunLibrary& operator=(const WintunLibrary&) = delete;

  // Binds every entry point; the missing one's name when one is missing.
  const char* bindEntries() {
    for (std::size_t i = 0; i < kEntryPoints.size(); ++i) {
      entries_[i] = GetProcAddress(module_, kEntryPoints[i]);
      if (entries_[i] == nullptr) return kEntryPoints[i];
    }
    return nullptr;
  }

  template <typename Function>
  Function get(Entry entry) const {
    return as<Function>(entries_[entry]);
  }

  Result<std::unique_ptr<Adapter>> create(const AdapterAddresses& addresses) override;

 private:
  HMODULE module_;
  std::array<FARPROC, kEntryPoints.size()> entries_{};
};

// One adapter with its packet ring; both go with it.
class WintunAdapter final : public Adapter {
 public:
  WintunAdapter(const WintunLibrary& library, wintun::Adapter adapter)
      : library_(library), adapter_(adapter) {
    library_.get<wintun::GetAdapterLuidFn>(getAdapterLuid)(adapter_, &luid_);
  }
  ~WintunAdapter() override {
    if (session_ != nullptr) library_.get<wintun::EndSessionFn>(endSession)(session_);
    library_.get<wintun::CloseAdapterFn>(closeAdapterEntry)(adapter_);
  }
  WintunAdapter(const WintunAdapter&) = delete;
  WintunAdapter& operator=(const WintunAdapter&) = delete;

  Status startRing() {
    session_ = library_.get<wintun::StartSessionFn>(startSession)(adapter_, kRingCapacity);
    if (session_ == nullptr) {
      return failure(ServiceErrorCode::adapterFailed,
                     "starting the adapter's ring: " + lastSystemMessage());
    }
    readEvent_ = library_.get<wintun::GetReadWaitEventFn>(getReadWaitEvent)(session_);
    return {};
  }

  int read(std::uint8_t* buffer, int capacity) override {
    DWORD size = 0;
    BYTE* packet = library_.get<wintun::ReceivePacketFn>(receivePacket)(session_, &size);
    if (packet == nullptr) {
      const DWORD error = GetLastError();
      if (error == ERROR_NO_MORE_ITEMS) return kNoPacket;
      servicelog::write("the adapter cannot be read: " + systemMessage(static_cast<int>(error)));
      return kAdapterFailed;
    }
    const DWORD taken = size < static_cast<DWORD>(capacity) ? size : static_cast<DWORD>(capacity);
    std::memcpy(buffer, packet, taken);
    library_.get<wintun::ReleaseReceivePacketFn>(releaseReceivePacket)(session_, packet);
    return static_cast<int>(taken);
  }

  // The ring takes packets one by one at no extra cost: nothing is held back.
  int write(const std::uint8_t* data, int length) override {
    BYTE* room = library_.get<wintun::AllocateSendPacketFn>(allocateSendPacket)(
        session_, static_cast<DWORD>(length));
    if (room == nullptr) return -1;
    std::memcpy(room, data, static_cast<std::size_t>(length));
    library_.get<wintun::SendPacketFn>(sendPacket)(session_, room);
    return length;
  }

  std::intptr_t readHandle() const override { return reinterpret_cast<std::intptr_t>(readEvent_); }

  std::uint64_t luid() const override { return luid_; }

 private:
  const WintunLibrary& library_;
  wintun::Adapter adapter_;
  wintun::Session session_ = nullptr;
  HANDLE readEvent_ = nullptr;
  std::uint64_t luid_ = 0;
};

Result<std::unique_ptr<Adapter>> WintunLibrary::create(const AdapterAddresses& addresses) {
  wintun::Adapter made =
      get<wintun::CreateAdapterFn>(createAdapter)(L"VORTANE", L"any", &kAdapterGuid);
  if (made == nullptr) {
    return failure(ServiceErrorCode::adapterFailed, "creating the adapter: " + lastSystemMessage());
  }
  auto adapter = std::make_unique<WintunAdapter>(*this, made);
  // What the system refuses here does not stop the set-up.
  const IpHelper ip;
  logRefusal(addUnicastAddresses(ip, adapter->luid(), addresses));
  logRefusal(addRoutes(ip, adapter->luid(), addresses));
  logRefusal(setDnsServers(ip, adapter->luid()));
  // Nothing is left behind when the ring does not start: an adapter without it is of no use.
  if (Status ring = adapter->startRing(); !ring.ok()) return ring.failure();
  logRefusal(runNetsh(L"interface ipv4 set interface \"VORTANE\" mtu = 1300"));
  logRefusal(runNetsh(L"interface ipv6 set interface \"VORTANE\" mtu = 1300"));
  return std::unique_ptr<Adapter>(std::move(adapter));
}

}  // namespace

Result<std::unique_ptr<AdapterLibrary>> AdapterLibrary::bind() {
  // Never the current directory or PATH: a planted DLL would run with our rights.
  const HMODULE module = LoadLibraryExW(
      L"wintun.dll", nullptr, LOAD_LIBRARY_SEARCH_APPLICATION_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (module == nullptr) {
    return failure(ServiceErrorCode::adapterFailed, "loading wintun.dll: " + lastSystemMessage());
  }
  auto library = std::make_unique<WintunLibrary>(module);
  if (const char* missing = library->bindEntries(); missing != nullptr) {
    return failure(ServiceErrorCode::adapterFailed,
                   std::string("wintun.dll lacks ") + missing + ": " + lastSystemMessage());
  }
  return std::unique_ptr<AdapterLibrary>(std::move(library));
}

}  // namespace vortane
