#include <winsock2.h>
#include <windows.h>

#include <fwpmu.h>

#include <algorithm>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "common/process/process_parts.h"
#include "common/text/wide_text.h"
#include "service/tunnel/firewall/leak_guard.h"
#include "service/tunnel/firewall/wfp_filters.h"

namespace vortane::firewall {
namespace {

using EngineOpen = DWORD(WINAPI*)(const wchar_t*, UINT32, SEC_WINNT_AUTH_IDENTITY_W*,
                                  const FWPM_SESSION0*, HANDLE*);
using EngineClose = DWORD(WINAPI*)(HANDLE);
using SubLayerAdd = DWORD(WINAPI*)(HANDLE, const FWPM_SUBLAYER0*, PSECURITY_DESCRIPTOR);
using FilterAdd = DWORD(WINAPI*)(HANDLE, const FWPM_FILTER0*, PSECURITY_DESCRIPTOR, UINT64*);
using FilterDelete = DWORD(WINAPI*)(HANDLE, UINT64);
using TransactionBegin = DWORD(WINAPI*)(HANDLE, UINT32);
using TransactionCommit = DWORD(WINAPI*)(HANDLE);
using TransactionAbort = DWORD(WINAPI*)(HANDLE);
using GetAppId = DWORD(WINAPI*)(const wchar_t*, FWP_BYTE_BLOB**);
using FreeMemory = void(WINAPI*)(void**);

// Our sublayer: {5b1e0a55-7a2d-4c1f-9d3e-56a0b7c81f20}.
constexpr GUID kSubLayer = {
    0x5b1e0a55, 0x7a2d, 0x4c1f, {0x9d, 0x3e, 0x56, 0xa0, 0xb7, 0xc8, 0x1f, 0x20}};
// The layers that authorise outbound connections.
constexpr GUID kConnectV4 = {
    0xc38d57d1, 0x05a7, 0x4c33, {0x90, 0x4f, 0x7f, 0xbc, 0xee, 0xe6, 0x0e, 0x82}};
constexpr GUID kConnectV6 = {
    0x4a72393b, 0x319f, 0x44bc, {0x84, 0xc3, 0xba, 0x54, 0xdc, 0xb3, 0xb6, 0xb4}};
// The layers that authorise accepted inbound flows.
constexpr GUID kAcceptV4 = {
    0xe1cd9fe7, 0xf4b5, 0x4273, {0x96, 0xc0, 0x59, 0x2e, 0x48, 0x7b, 0x86, 0x50}};
constexpr GUID kAcceptV6 = {
    0xa3b42c97, 0x9f04, 0x4672, {0xb8, 0x7e, 0xce, 0xe9, 0xc4, 0x83, 0x25, 0x7f}};
// The layers where IP packets arrive.
constexpr GUID kInboundPacketV4 = {
    0xc86fd1bf, 0x21cd, 0x497e, {0xa0, 0xbb, 0x17, 0x42, 0x5c, 0x88, 0x5c, 0x58}};
constexpr GUID kInboundPacketV6 = {
    0xf52032cb, 0x991c, 0x46e7, {0x97, 0x1d, 0x26, 0x01, 0x45, 0x9a, 0x91, 0xca}};
// Condition fields.
constexpr GUID kFlags = {
    0x632ce23b, 0x5167, 0x435c, {0x86, 0xd7, 0xe9, 0x03, 0x68, 0x4a, 0xa8, 0x0c}};
constexpr GUID kLocalInterface = {
    0x4cd62a49, 0x59c3, 0x4969, {0xb7, 0xf3, 0xbd, 0xa5, 0xd3, 0x28, 0x90, 0xa4}};
constexpr GUID kLocalAddress = {
    0xd9ee00de, 0xc1ef, 0x4617, {0xbf, 0xe3, 0xff, 0xd8, 0xf5, 0xa0, 0x89, 0x57}};
// Also the ICMP type's field.
constexpr GUID kLocalPort = {
    0x0c1ba1af, 0x5765, 0x453f, {0xaf, 0x22, 0xa8, 0xf7, 0x91, 0xac, 0x77, 0x5b}};
constexpr GUID kRemoteAddress = {
    0xb235ae9a, 0x1d64, 0x49b8, {0xa4, 0x4c, 0x5f, 0xf3, 0xd9, 0x09, 0x50, 0x45}};
constexpr GUID kRemotePort = {
    0xc35a604d, 0xd22b, 0x4e1a, {0x91, 0xb4, 0x68, 0xf6, 0x74, 0xee, 0x67, 0x4b}};
constexpr GUID kProtocol = {
    0x3971ef2b, 0x623e, 0x4f9a, {0x8c, 0xb1, 0x6e, 0x79, 0xb8, 0x06, 0xb9, 0xa7}};
// The application that opens the connection, as the platform names it from its path.
constexpr GUID kAppId = {
    0xd78e1e87, 0x8644, 0x4ea5, {0x94, 0x37, 0xd8, 0x09, 0xec, 0xef, 0xc9, 0x71}};
constexpr UINT32 kLoopbackFlag = 0x00000001;    // FWP_CONDITION_FLAG_IS_LOOPBACK
constexpr UINT32 kDynamicSession = 0x00000001;  // FWPM_SESSION_FLAG_DYNAMIC

// The platform's entry points, bound at run time: systems and emulators without it load us too.
struct Wfp {
  HMODULE library = LoadLibraryExW(L"fwpuclnt.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  template <typename T>
  T bind(const char* name) const {
    if (library == nullptr) return nullptr;
    return reinterpret_cast<T>(reinterpret_cast<void*>(GetProcAddress(library, name)));
  }
  EngineOpen engineOpen = bind<EngineOpen>("FwpmEngineOpen0");
  EngineClose engineClose = bind<EngineClose>("FwpmEngineClose0");
  SubLayerAdd subLayerAdd = bind<SubLayerAdd>("FwpmSubLayerAdd0");
  FilterAdd filterAdd = bind<FilterAdd>("FwpmFilterAdd0");
  FilterDelete filterDelete = bind<FilterDelete>("FwpmFilterDeleteById0");
  TransactionBegin begin = bind<TransactionBegin>("FwpmTransactionBegin0");
  TransactionCommit commit = bind<TransactionCommit>("FwpmTransactionCommit0");
  TransactionAbort abort = bind<TransactionAbort>("FwpmTransactionAbort0");
  // Only for the reconnect rules' program condition: a failure there refuses those rules alone.
  GetAppId getAppId = bind<GetAppId>("FwpmGetAppIdFromFileName0");
  FreeMemory freeMemory = bind<FreeMemory>("FwpmFreeMemory0");
  bool complete() const {
    return engineOpen && engineClose && subLayerAdd && filterAdd && filterDelete && begin &&
           commit && abort;
  }
  ~Wfp() {
    if (library != nullptr) FreeLibrary(library);
  }
};

bool isV4(WfpLayer layer) {
  return layer == WfpLayer::connectV4 || layer == WfpLayer::acceptV4 ||
         layer == WfpLayer::inboundPacketV4;
}

const GUID& layerKey(WfpLayer layer) {
  switch (layer) {
    case WfpLayer::connectV4:
      return kConnectV4;
    case WfpLayer::connectV6:
      return kConnectV6;
    case WfpLayer::acceptV4:
      return kAcceptV4;
    case WfpLayer::acceptV6:
      return kAcceptV6;
    case WfpLayer::inboundPacketV4:
      return kInboundPacketV4;
    case WfpLayer::inboundPacketV6:
      return kInboundPacketV6;
  }
  return kConnectV4;
}

// One filter's conditions in the platform's form; keeps the values they point at alive.
struct Conditions {
  const Wfp& wfp;
  std::vector<FWPM_FILTER_CONDITION0> list;
  std::vector<FWP_BYTE_ARRAY16> addresses;
  std::vector<FWP_V4_ADDR_AND_MASK> ranges4;
  std::vector<FWP_V6_ADDR_AND_MASK> ranges6;
  std::vector<UINT64> luids;
  std::vector<FWP_BYTE_BLOB*> programs;  // the platform's memory, given back at the end
  bool complete = true;                  // false when a program has no id

  Conditions(const WfpRule& rule, const Wfp& platform) : wfp(platform) {
    addresses.reserve(rule.conditions.size());
    ranges4.reserve(rule.conditions.size());
    ranges6.reserve(rule.conditions.size());
    luids.reserve(rule.conditions.size());
    for (const WfpCondition& condition : rule.conditions) list.push_back(convert(rule, condition));
  }
  ~Conditions() {
    for (FWP_BYTE_BLOB* program : programs) {
      void* memory = program;
      wfp.freeMemory(&memory);
    }
  }
  Conditions(const Conditions&) = delete;
  Conditions& operator=(const Conditions&) = delete;

  void programId(const std::string& path, FWPM_FILTER_CONDITION0& out) {
    FWP_BYTE_BLOB* id = nullptr;
    if (wfp.getAppId == nullptr || wfp.freeMemory == nullptr ||
        wfp.getAppId(text::widen(path).c_str(), &id) != ERROR_SUCCESS || id == nullptr) {
      complete = false;
      return;
    }
    programs.push_back(id);
    out.fieldKey = kAppId;
    out.conditionValue.type = FWP_BYTE_BLOB_TYPE;
    out.conditionValue.byteBlob = id;
  }

  void putRange(const WfpRule& rule, const WfpCondition& condition, FWPM_FILTER_CONDITION0& out) {
    const auto& a = condition.address;
    if (isV4(rule.layer)) {
      const int bits = std::min(condition.prefixLength, 32);
      const UINT32 mask = bits == 0 ? 0 : ~UINT32{0} << (32 - bits);
      const UINT32 value = UINT32{a[0]} << 24 | UINT32{a[1]} << 16 | UINT32{a[2]} << 8 | a[3];
      ranges4.push_back({value & mask, mask});
      out.conditionValue.type = FWP_V4_ADDR_MASK;
      out.conditionValue.v4AddrMask = &ranges4.back();
      return;
    }
    FWP_V6_ADDR_AND_MASK range{};
    for (int i = 0; i < 16; ++i) range.addr[i] = a[i];
    range.prefixLength = static_cast<UINT8>(std::min(condition.prefixLength, 128));
    ranges6.push_back(range);
    out.conditionValue.type = FWP_V6_ADDR_MASK;
    out.conditionValue.v6AddrMask = &ranges6.back();
  }

  FWPM_FILTER_CONDITION0 convert(const WfpRule& rule, const WfpCondition& condition) {
    FWPM_FILTER_CONDITION0 out{};
    out.matchType = condition.match == WfpMatch::equal ? FWP_MATCH_EQUAL : FWP_MATCH_NOT_EQUAL;
    switch (condition.field) {
      case WfpField::loopbackFlag:
        out.fieldKey = kFlags;
        out.matchType = FWP_MATCH_FLAGS_ALL_SET;
        out.conditionValue.type = FWP_UINT32;
        out.conditionValue.uint32 = kLoopbackFlag;
        break;
      case WfpField::localInterface:
        out.fieldKey = kLocalInterface;
        out.conditionValue.type = FWP_UINT64;
        luids.push_back(condition.number);
        out.conditionValue.uint64 = &luids.back();
        break;
      case WfpField::localAddress:
      case WfpField::remoteAddress:
        out.fieldKey = condition.field == WfpField::localAddress ? kLocalAddress : kRemoteAddress;
        if (condition.prefixLength >= 0) {
          putRange(rule, condition, out);
        } else if (isV4(rule.layer)) {
          const auto& a = condition.address;
          out.conditionValue.type = FWP_UINT32;
          out.conditionValue.uint32 =
              UINT32{a[0]} << 24 | UINT32{a[1]} << 16 | UINT32{a[2]} << 8 | a[3];
        } else {
          FWP_BYTE_ARRAY16 bytes{};
          for (int i = 0; i < 16; ++i) bytes.byteArray16[i] = condition.address[i];
          addresses.push_back(bytes);
          out.conditionValue.type = FWP_BYTE_ARRAY16_TYPE;
          out.conditionValue.byteArray16 = &addresses.back();
        }
        break;
      case WfpField::localPort:
      case WfpField::icmpType:
      case WfpField::remotePort:
        out.fieldKey = condition.field == WfpField::remotePort ? kRemotePort : kLocalPort;
        out.conditionValue.type = FWP_UINT16;
        out.conditionValue.uint16 = static_cast<UINT16>(condition.number);
        break;
      case WfpField::protocol:
        out.fieldKey = kProtocol;
        out.conditionValue.type = FWP_UINT8;
        out.conditionValue.uint8 = static_cast<UINT8>(condition.number);
        break;
      case WfpField::program:
        programId(condition.program, out);
        break;
    }
    return out;
  }
};

DWORD addFilter(const Wfp& wfp, HANDLE engine, const WfpRule& rule, UINT64* id) {
  Conditions conditions(rule, wfp);
  if (!conditions.complete) return ERROR_FILE_NOT_FOUND;
  FWPM_FILTER0 filter{};
  wchar_t name[] = L"Vortane leak protection";
  filter.displayData.name = name;
  filter.layerKey = layerKey(rule.layer);
  filter.subLayerKey = kSubLayer;
  filter.weight.type = FWP_UINT8;
  filter.weight.uint8 = rule.weight;
  filter.action.type = rule.action == WfpAction::permit ? FWP_ACTION_PERMIT : FWP_ACTION_BLOCK;
  filter.numFilterConditions = static_cast<UINT32>(conditions.list.size());
  filter.filterCondition = conditions.list.empty() ? nullptr : conditions.list.data();
  return wfp.filterAdd(engine, &filter, nullptr, id);
}

Failure refusal(const char* step, DWORD code) {
  return failure(ServiceErrorCode::leakProtectionFailed,
                 std::string(step) + " failed: " + systemMessage(static_cast<int>(code)));
}

}  // namespace

struct LeakGuard::State {
  Wfp wfp;
  HANDLE engine = nullptr;
  std::vector<UINT64> filters;  // in force now

  // Inside a transaction: the plan's filters, their ids kept. The failing step and its code.
  std::pair<const char*, DWORD> add(const LeakPlan& plan) {
    std::vector<UINT64> added;
    for (const WfpRule& rule : wfpFilters(plan)) {
      UINT64 id = 0;
      if (const DWORD code = addFilter(wfp, engine, rule, &id)) return {"FwpmFilterAdd0", code};
      added.push_back(id);
    }
    filters = std::move(added);
    return {"", ERROR_SUCCESS};
  }
  ~State() {
    // A dynamic session's filters leave with its handle.
    if (engine != nullptr) wfp.engineClose(engine);
  }
};

LeakGuard::LeakGuard(std::unique_ptr<State> state) : state_(std::move(state)) {}

LeakGuard::~LeakGuard() = default;

Result<std::unique_ptr<LeakRules>> LeakGuard::install(const LeakPlan& plan) {
  auto state = std::make_unique<State>();
  const Wfp& wfp = state->wfp;
  auto refuse = [](const char* step, DWORD code) { return refusal(step, code); };
  if (!wfp.complete()) return refuse("binding the filtering platform", GetLastError());
  FWPM_SESSION0 session{};
  session.flags = kDynamicSession;
  if (const DWORD code =
          wfp.engineOpen(nullptr, RPC_C_AUTHN_WINNT, nullptr, &session, &state->engine)) {
    state->engine = nullptr;
    return refuse("FwpmEngineOpen0", code);
  }
  if (const DWORD code = wfp.begin(state->engine, 0)) return refuse("FwpmTransactionBegin0", code);
  FWPM_SUBLAYER0 subLayer{};
  wchar_t name[] = L"Vortane leak protection";
  subLayer.subLayerKey = kSubLayer;
  subLayer.displayData.name = name;
  subLayer.weight = 0xFFFF;
  // One transaction: either every filter is in force or none is.
  DWORD code = wfp.subLayerAdd(state->engine, &subLayer, nullptr);
  const char* step = "FwpmSubLayerAdd0";
  if (code == ERROR_SUCCESS) std::tie(step, code) = state->add(plan);
  if (code == ERROR_SUCCESS) {
    code = wfp.commit(state->engine);
    step = "FwpmTransactionCommit0";
  }
  if (code != ERROR_SUCCESS) {
    wfp.abort(state->engine);
    return refuse(step, code);
  }
  return std::unique_ptr<LeakRules>(new LeakGuard(std::move(state)));
}

Status LeakGuard::replace(const LeakPlan& plan) {
  State& state = *state_;
  const Wfp& wfp = state.wfp;
  if (const DWORD code = wfp.begin(state.engine, 0)) return refusal("FwpmTransactionBegin0", code);
  const std::vector<UINT64> old = state.filters;
  const char* step = "FwpmFilterDeleteById0";
  DWORD code = ERROR_SUCCESS;
  for (const UINT64 id : old) {
    code = wfp.filterDelete(state.engine, id);
    if (code != ERROR_SUCCESS) break;
  }
  if (code == ERROR_SUCCESS) std::tie(step, code) = state.add(plan);
  if (code == ERROR_SUCCESS) {
    code = wfp.commit(state.engine);
    step = "FwpmTransactionCommit0";
  }
  if (code != ERROR_SUCCESS) {
    wfp.abort(state.engine);
    state.filters = old;
    return refusal(step, code);
  }
  return {};
}

std::string ownProgramForRules() {
  return process::runningProgramPath();
}

ConnectivityCheck connectivityCheckForRules() {
  return {};
}

}  // namespace vortane::firewall
