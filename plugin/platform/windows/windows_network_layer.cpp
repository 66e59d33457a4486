// The Windows network layer of the real system: the IP helper API for the routing table
// and interfaces (never ipconfig's localised text), the process token for elevation, and
// netsh and route run directly with argument lists (never through cmd).
#ifndef NOMINMAX
#define NOMINMAX
#endif
// The order matters: winsock2 before windows.h, the IP helper headers last.
#include <winsock2.h>

#include <ws2tcpip.h>

#include <windows.h>

#include <iphlpapi.h>

#include <netioapi.h>

#include <chrono>
#include <cwchar>

#include "wide_text.h"
#include "windows_network_layer.h"

namespace corvane::platform {
namespace {

using namespace std::chrono_literals;

// The limit on each netsh or route run made through Run.
constexpr auto kToolTimeout = 10s;

// Reads only the IPv4 member, so it suits only AF_INET rows; if inet_ntop fails the text stays
// empty and an empty string is returned.
std::string Dotted(const SOCKADDR_INET& address) {
  char text[INET_ADDRSTRLEN] = {};
  ::inet_ntop(AF_INET, &address.Ipv4.sin_addr, text, sizeof text);
  return text;
}

class SystemNetworkLayer : public WindowsNetworkLayer {
 public:
  // Any failure to open or query the token gives false.
  bool IsElevated() override {
    bool elevated = false;
    HANDLE token = nullptr;
    if (::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) {
      TOKEN_ELEVATION elevation{};
      DWORD size = 0;
      if (::GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &size)) {
        elevated = elevation.TokenIsElevated != 0;
      }
      ::CloseHandle(token);
    }
    return elevated;
  }

  // If the alias resolves but the index lookup fails, the index stays 0; if the interface is
  // absent from Interfaces(), which lists IPv4 adapters only, the metric stays 0.
  std::optional<WindowsInterface> InterfaceByAlias(const std::string& alias) override {
    NET_LUID luid{};
    if (::ConvertInterfaceAliasToLuid(Wide(alias).c_str(), &luid) != NO_ERROR) return std::nullopt;
    WindowsInterface found{luid.Value, 0, 0};
    NET_IFINDEX index = 0;
    if (::ConvertInterfaceLuidToIndex(&luid, &index) == NO_ERROR) found.index = index;
    for (const auto& known : Interfaces()) {
      if (known.luid == found.luid) found.ipv4_metric = known.ipv4_metric;
    }
    return found;
  }

  // GetAdaptersAddresses: every Windows, and Wine.
  std::vector<WindowsInterface> Interfaces() override {
    std::vector<WindowsInterface> interfaces;
    // Starts at 16 KiB; on ERROR_BUFFER_OVERFLOW the call writes the needed size back into size,
    // so the next attempt grows the buffer; after three overflows or any other error the list
    // comes back empty.
    ULONG size = 16 * 1024;
    std::vector<unsigned char> buffer;
    ULONG status = ERROR_BUFFER_OVERFLOW;
    for (int attempt = 0; attempt < 3 && status == ERROR_BUFFER_OVERFLOW; ++attempt) {
      buffer.resize(size);
      status =
          ::GetAdaptersAddresses(AF_INET, GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST, nullptr,
                                 reinterpret_cast<PIP_ADAPTER_ADDRESSES>(buffer.data()), &size);
    }
    if (status != NO_ERROR) return interfaces;
    for (auto* adapter = reinterpret_cast<PIP_ADAPTER_ADDRESSES>(buffer.data()); adapter;
         adapter = adapter->Next) {
      interfaces.push_back({adapter->Luid.Value, adapter->IfIndex, adapter->Ipv4Metric});
    }
    return interfaces;
  }

  std::vector<WindowsRoute> Ipv4Routes() override {
    std::vector<WindowsRoute> routes;
    PMIB_IPFORWARD_TABLE2 table = nullptr;
    // The table is allocated by the API and must be released with FreeMibTable.
    if (::GetIpForwardTable2(AF_INET, &table) != NO_ERROR) return routes;
    for (ULONG i = 0; i < table->NumEntries; ++i) {
      const MIB_IPFORWARD_ROW2& row = table->Table[i];
      routes.push_back({Dotted(row.DestinationPrefix.Prefix), row.DestinationPrefix.PrefixLength,
                        Dotted(row.NextHop), row.InterfaceLuid.Value, row.InterfaceIndex,
                        row.Metric});
    }
    ::FreeMibTable(table);
    return routes;
  }

  ToolResult Run(const std::string& program, const std::vector<std::string>& arguments) override {
    return RunTool(program, arguments, kToolTimeout);
  }

  long long BootTimeSeconds() override {
    const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
    // Wall-clock seconds minus uptime: now 1,000,000 s with a tick count of 3,600,000 ms gives
    // 996,400; the result shifts if the system clock is changed.
    return now - static_cast<long long>(::GetTickCount64() / 1000);
  }

  std::unique_ptr<WindowsFilterSession> OpenFilterSession(FilterPurpose purpose,
                                                          std::string* error) override {
    return OpenSystemFilterSession(purpose, error);
  }

  // Every unicast address but those on loopback and the tunnel's devices, with its on-link
  // prefix; link-local ones and prefixes wider than a local network are left out (the kill
  // switch lets link-local through anyway and refuses the others).
  std::vector<std::string> LocalNetworks() override {
    std::vector<std::string> networks;
    PMIB_UNICASTIPADDRESS_TABLE table = nullptr;
    if (::GetUnicastIpAddressTable(AF_UNSPEC, &table) != NO_ERROR) return networks;
    for (ULONG i = 0; i < table->NumEntries; ++i) {
      const MIB_UNICASTIPADDRESS_ROW& row = table->Table[i];
      wchar_t alias[NDIS_IF_MAX_STRING_SIZE + 1] = {};
      NET_LUID luid = row.InterfaceLuid;
      // Skips loopback adapters and any whose alias begins with the eight characters "corvane_".
      if (row.InterfaceLuid.Info.IfType == IF_TYPE_SOFTWARE_LOOPBACK ||
          (::ConvertInterfaceLuidToAlias(&luid, alias, NDIS_IF_MAX_STRING_SIZE + 1) == NO_ERROR &&
           std::wcsncmp(alias, L"corvane_", 8) == 0)) {
        continue;
      }
      const bool v6 = row.Address.si_family == AF_INET6;
      const int length = row.OnLinkPrefixLength;
      char text[INET6_ADDRSTRLEN] = {};
      if (v6) {
        const auto& bytes = row.Address.Ipv6.sin6_addr.s6_addr;
        // The link-local test reads fe80::/10 as first byte 0xfe and the second byte's top two
        // bits 10, so fe80 gives 0x80 & 0xc0 = 0x80 and is skipped.
        if (length < 32 || length > 128 || (bytes[0] == 0xfe && (bytes[1] & 0xc0) == 0x80))
          continue;
        ::inet_ntop(AF_INET6, &row.Address.Ipv6.sin6_addr, text, sizeof text);
      } else {
        const auto& bytes = row.Address.Ipv4.sin_addr.S_un.S_un_b;
        if (length < 8 || length > 32 || (bytes.s_b1 == 169 && bytes.s_b2 == 254)) continue;
        ::inet_ntop(AF_INET, &row.Address.Ipv4.sin_addr, text, sizeof text);
      }
      networks.push_back(std::string(text) + "/" + std::to_string(length));
    }
    ::FreeMibTable(table);
    return networks;
  }
};

}  // namespace

std::unique_ptr<WindowsNetworkLayer> CreateSystemNetworkLayer() {
  return std::make_unique<SystemNetworkLayer>();
}

}  // namespace corvane::platform
