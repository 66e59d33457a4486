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

#include "wide_text.h"
#include "windows_network_layer.h"

namespace corvane::platform {
namespace {

using namespace std::chrono_literals;

constexpr auto kToolTimeout = 10s;

std::string Dotted(const SOCKADDR_INET& address) {
  char text[INET_ADDRSTRLEN] = {};
  ::inet_ntop(AF_INET, &address.Ipv4.sin_addr, text, sizeof text);
  return text;
}

class SystemNetworkLayer : public WindowsNetworkLayer {
 public:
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
    return now - static_cast<long long>(::GetTickCount64() / 1000);
  }

  std::unique_ptr<WindowsFilterSession> OpenFilterSession(std::string* error) override {
    return OpenSystemFilterSession(error);
  }
};

}  // namespace

std::unique_ptr<WindowsNetworkLayer> CreateSystemNetworkLayer() {
  return std::make_unique<SystemNetworkLayer>();
}

}  // namespace corvane::platform
