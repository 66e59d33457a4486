// The tunnel's traffic filter on Windows: a dynamic session of the Windows Filtering Platform
// with a sublayer of its own at the layers that authorise outgoing connections. A dynamic
// session's objects are removed by the system when its handle closes, also when the
// program dies, so a crash never leaves the machine cut off.
#ifndef NOMINMAX
#define NOMINMAX
#endif
// The order matters: winsock2 before windows.h.
#include <winsock2.h>

#include <ws2tcpip.h>

#include <windows.h>

#include <fwpmu.h>
#include <rpc.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "windows_network_layer.h"

namespace corvane::platform {
namespace {

// MinGW-w64's fwpmu.h declares the functions and types but not these documented values.
constexpr UINT32 kSessionFlagDynamic = 0x00000001;  // FWPM_SESSION_FLAG_DYNAMIC
constexpr GUID kLayerAleAuthConnectV4 = {
    0xc38d57d1, 0x05a7, 0x4c33, {0x90, 0x4f, 0x7f, 0xbc, 0xee, 0xe6, 0x0e, 0x82}};
constexpr GUID kLayerAleAuthConnectV6 = {
    0x4a72393b, 0x319f, 0x44bc, {0x84, 0xc3, 0xba, 0x54, 0xdc, 0xb3, 0xb6, 0xb4}};
constexpr GUID kConditionRemoteAddress = {
    0xb235ae9a, 0x1d64, 0x49b8, {0xa4, 0x4c, 0x5f, 0xf3, 0xd9, 0x09, 0x50, 0x45}};
constexpr GUID kConditionLocalInterface = {
    0x4cd62a49, 0x59c3, 0x4969, {0xb7, 0xf3, 0xbd, 0xa5, 0xd3, 0x28, 0x90, 0xa4}};
constexpr GUID kConditionProtocol = {
    0x3971ef2b, 0x623e, 0x4f9a, {0x8c, 0xb1, 0x6e, 0x79, 0xb8, 0x06, 0xb9, 0xa7}};
constexpr GUID kConditionRemotePort = {
    0xc35a604d, 0xd22b, 0x4e1a, {0x91, 0xb4, 0x68, 0xf6, 0x74, 0xee, 0x67, 0x4b}};
constexpr GUID kConditionFlags = {
    0x632ce23b, 0x5167, 0x435c, {0x86, 0xd7, 0xe9, 0x03, 0x68, 0x4a, 0xa8, 0x0c}};

// The arrays are writable because the filtering platform's display data takes non-const
// wide-string pointers; each session only points at them and never copies or frees them.
wchar_t kTunnelName[] = L"Tesmir VPN tunnel";
wchar_t kTunnelDescription[] =
    L"Holds traffic back outside the VPN tunnel while it is set up or down";
wchar_t kKillSwitchName[] = L"Tesmir VPN kill switch";
wchar_t kKillSwitchDescription[] =
    L"Holds traffic back outside the VPN tunnel until the kill switch is turned off";

// Formats the status as eight hex digits after "0x", for example 5 becomes "0x00000005", which
// with its terminator fits the 16-byte buffer.
std::string Failure(const char* what, DWORD status) {
  char code[16];
  std::snprintf(code, sizeof code, "0x%08lx", static_cast<unsigned long>(status));
  return std::string(what) + " failed with error " + code;
}

// Only the key, match type and value type are set; the caller fills the matching member of the
// value union, and for pointer members the pointee must outlive the FwpmFilterAdd0 call.
FWPM_FILTER_CONDITION0 Condition(const GUID& field, FWP_MATCH_TYPE match, FWP_DATA_TYPE type) {
  FWPM_FILTER_CONDITION0 condition{};
  condition.fieldKey = field;
  condition.matchType = match;
  condition.conditionValue.type = type;
  return condition;
}

// Owns one engine handle for its whole life: Open must succeed before Add is called, and every
// filter added goes into this session's own sublayer.
class SystemFilterSession : public WindowsFilterSession {
 public:
  explicit SystemFilterSession(FilterPurpose purpose)
      : name_(purpose == FilterPurpose::kTunnel ? kTunnelName : kKillSwitchName),
        description_(purpose == FilterPurpose::kTunnel ? kTunnelDescription
                                                       : kKillSwitchDescription) {}
  // Closing the engine ends the dynamic session, so the system deletes the sublayer and every
  // filter added through it; there is no per-filter removal.
  ~SystemFilterSession() override {
    if (engine_) ::FwpmEngineClose0(engine_);
  }

  bool Open(std::string* error) {
    FWPM_SESSION0 session{};
    session.displayData.name = name_;
    session.flags = kSessionFlagDynamic;
    DWORD status = ::FwpmEngineOpen0(nullptr, RPC_C_AUTHN_WINNT, nullptr, &session, &engine_);
    if (status != ERROR_SUCCESS) {
      // Reset so the destructor does not close a handle that was never opened.
      engine_ = nullptr;
      if (error) *error = Failure("opening the Windows Filtering Platform", status);
      return false;
    }
    // A key of our own: another instance of the program may hold a sublayer too.
    if (::UuidCreate(&sublayer_) != RPC_S_OK) {
      if (error) *error = "cannot make a key for the filter sublayer";
      return false;
    }
    FWPM_SUBLAYER0 sublayer{};
    sublayer.subLayerKey = sublayer_;
    sublayer.displayData.name = name_;
    sublayer.displayData.description = description_;
    // The largest value a sublayer's 16-bit weight can take, ranking this sublayer above those of
    // lower weight.
    sublayer.weight = 0xFFFF;
    status = ::FwpmSubLayerAdd0(engine_, &sublayer, nullptr);
    if (status != ERROR_SUCCESS) {
      if (error) *error = Failure("adding the filter sublayer", status);
      return false;
    }
    return true;
  }

  // Each field the rule sets adds one condition, and empty or zero fields add none and so match
  // anything; each field key appears at most once, so a connection must meet every condition.
  bool Add(const WindowsFilterRule& rule, std::string* error) override {
    // The values the conditions point at; they live until the filter has been added.
    FWP_V4_ADDR_AND_MASK v4{};
    FWP_V6_ADDR_AND_MASK v6{};
    // Copied to a local because the interface condition holds a pointer to its value, not the
    // value itself.
    UINT64 luid = rule.interface_luid;
    std::vector<FWPM_FILTER_CONDITION0> conditions;
    if (!rule.remote_address.empty()) {
      auto condition = Condition(kConditionRemoteAddress, FWP_MATCH_EQUAL,
                                 rule.ipv6 ? FWP_V6_ADDR_MASK : FWP_V4_ADDR_MASK);
      if (rule.ipv6) {
        in6_addr address{};
        if (::inet_pton(AF_INET6, rule.remote_address.c_str(), &address) != 1) {
          if (error) *error = "refusing a malformed filter address";
          return false;
        }
        std::memcpy(v6.addr, &address, sizeof v6.addr);
        // The IPv6 condition takes the prefix length directly, while IPv4 needs an explicit mask.
        v6.prefixLength = static_cast<UINT8>(rule.remote_prefix_length);
        condition.conditionValue.v6AddrMask = &v6;
      } else {
        in_addr address{};
        if (::inet_pton(AF_INET, rule.remote_address.c_str(), &address) != 1) {
          if (error) *error = "refusing a malformed filter address";
          return false;
        }
        // inet_pton yields network byte order, but the filter's IPv4 address and mask are in host
        // order.
        v4.addr = ntohl(address.s_addr);  // host order
        // Prefix 24 gives 0xFFFFFFFF00 before truncation, so mask 0xFFFFFF00; prefix 32 gives
        // 0xFFFFFFFF; zero or less gives mask 0, which matches any address.
        v4.mask = rule.remote_prefix_length <= 0
                      ? 0
                      : static_cast<UINT32>(0xFFFFFFFFULL << (32 - rule.remote_prefix_length));
        condition.conditionValue.v4AddrMask = &v4;
      }
      conditions.push_back(condition);
    }
    if (rule.interface_luid != 0) {
      auto condition = Condition(kConditionLocalInterface, FWP_MATCH_EQUAL, FWP_UINT64);
      condition.conditionValue.uint64 = &luid;
      conditions.push_back(condition);
    }
    if (rule.loopback) {
      auto condition = Condition(kConditionFlags, FWP_MATCH_FLAGS_ALL_SET, FWP_UINT32);
      // The loopback flag is held inline rather than by pointer, and ALL_SET matches only
      // connections that carry it.
      condition.conditionValue.uint32 = FWP_CONDITION_FLAG_IS_LOOPBACK;
      conditions.push_back(condition);
    }
    if (rule.protocol != 0) {
      auto condition = Condition(kConditionProtocol, FWP_MATCH_EQUAL, FWP_UINT8);
      condition.conditionValue.uint8 = rule.protocol;
      conditions.push_back(condition);
    }
    if (rule.remote_port != 0) {
      auto condition = Condition(kConditionRemotePort, FWP_MATCH_EQUAL, FWP_UINT16);
      condition.conditionValue.uint16 = rule.remote_port;
      conditions.push_back(condition);
    }
    FWPM_FILTER0 filter{};
    filter.displayData.name = name_;
    filter.displayData.description = description_;
    // The layer follows rule.ipv6, the same flag that picks the address type, so an address
    // condition always matches its layer's family.
    filter.layerKey = rule.ipv6 ? kLayerAleAuthConnectV6 : kLayerAleAuthConnectV4;
    filter.subLayerKey = sublayer_;
    filter.weight.type = FWP_UINT8;
    // Among this sublayer's matching filters the heavier one decides, which lets a narrow permit
    // outrank a broad block.
    filter.weight.uint8 = rule.weight;
    filter.action.type = rule.permit ? FWP_ACTION_PERMIT : FWP_ACTION_BLOCK;
    filter.numFilterConditions = static_cast<UINT32>(conditions.size());
    // With no conditions the filter matches every outgoing connection at its layer.
    filter.filterCondition = conditions.empty() ? nullptr : conditions.data();
    // No filter id is requested, so filters cannot be removed one at a time; they go only when the
    // engine closes.
    const DWORD status = ::FwpmFilterAdd0(engine_, &filter, nullptr, nullptr);
    if (status != ERROR_SUCCESS) {
      if (error) *error = Failure("adding a traffic filter", status);
      return false;
    }
    return true;
  }

 private:
  wchar_t* const name_;
  wchar_t* const description_;
  // Null until Open succeeds.
  HANDLE engine_ = nullptr;
  // A fresh key per session, made in Open.
  GUID sublayer_{};
};

}  // namespace

// On failure the error is filled and the partly opened session is destroyed here, which closes its
// engine if it was opened.
std::unique_ptr<WindowsFilterSession> OpenSystemFilterSession(FilterPurpose purpose,
                                                              std::string* error) {
  auto session = std::make_unique<SystemFilterSession>(purpose);
  if (!session->Open(error)) return nullptr;
  return session;
}

}  // namespace corvane::platform
