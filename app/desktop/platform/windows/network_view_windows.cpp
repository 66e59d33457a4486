// Windows: the route lookups ask the IP helper for the best interface toward an address, the
// DNS servers come from the adapters that are up, and the report from Windows' own tools.
// Winsock first: the IP helper's headers need its types.
#include <winsock2.h>
#include <ws2tcpip.h>
// clang-format off
#include <iphlpapi.h>
#include <netioapi.h>
// clang-format on

#include <QProcess>

#include <vector>

#include "desktop/network_view.h"

namespace tesmir::desktop {
namespace {

// A 10 s limit, then the process is killed and "(no answer)" returned. The text is decoded with
// the local code page, and output is returned whatever the exit code.
QString run(const QString& program, const QStringList& arguments) {
  QProcess process;
  process.setProcessChannelMode(QProcess::MergedChannels);
  process.start(program, arguments);
  if (!process.waitForFinished(10000)) {
    process.kill();
    process.waitForFinished(1000);
    return QStringLiteral("(no answer)\n");
  }
  return QString::fromLocal8Bit(process.readAll());
}

// The index is turned into a LUID and then into the interface alias. Either conversion failing
// gives an empty string.
QString aliasOf(NET_IFINDEX index) {
  NET_LUID luid{};
  if (ConvertInterfaceIndexToLuid(index, &luid) != NO_ERROR) return {};
  wchar_t alias[NDIS_IF_MAX_STRING_SIZE + 1] = {};
  if (ConvertInterfaceLuidToAlias(&luid, alias, NDIS_IF_MAX_STRING_SIZE + 1) != NO_ERROR) {
    return {};
  }
  return QString::fromWCharArray(alias);
}

}  // namespace

RouteAnswer lookUpRoute(const QHostAddress& destination) {
  sockaddr_storage storage{};
  // Any address that is not IPv4 is filled in as IPv6.
  if (destination.protocol() == QAbstractSocket::IPv4Protocol) {
    auto* v4 = reinterpret_cast<sockaddr_in*>(&storage);
    v4->sin_family = AF_INET;
    // toIPv4Address returns host order, and the socket address needs network order.
    v4->sin_addr.s_addr = htonl(destination.toIPv4Address());
  } else {
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&storage);
    v6->sin6_family = AF_INET6;
    const Q_IPV6ADDR bytes = destination.toIPv6Address();
    memcpy(&v6->sin6_addr, bytes.c, sizeof(bytes.c));
  }
  DWORD index = 0;
  if (GetBestInterfaceEx(reinterpret_cast<sockaddr*>(&storage), &index) != NO_ERROR) return {};
  const QString alias = aliasOf(index);
  if (alias.isEmpty()) return {};
  return {true, alias};
}

// The first call uses 16 KiB. On overflow the buffer grows to the size the call reported, and the
// call is retried once. Any other failure gives an empty list.
QList<QHostAddress> systemDnsServers() {
  QList<QHostAddress> servers;
  ULONG size = 16 * 1024;
  std::vector<unsigned char> buffer(size);
  const ULONG flags = GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST;
  ULONG result = GetAdaptersAddresses(
      AF_UNSPEC, flags, nullptr, reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()), &size);
  if (result == ERROR_BUFFER_OVERFLOW) {
    buffer.resize(size);
    result = GetAdaptersAddresses(AF_UNSPEC, flags, nullptr,
                                  reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()), &size);
  }
  if (result != NO_ERROR) return servers;
  for (auto* adapter = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()); adapter;
       adapter = adapter->Next) {
    // Only adapters that are up count. A server listed by several adapters is kept once, in
    // first-seen order.
    if (adapter->OperStatus != IfOperStatusUp) continue;
    for (auto* dns = adapter->FirstDnsServerAddress; dns; dns = dns->Next) {
      QHostAddress address(dns->Address.lpSockaddr);
      if (!address.isNull() && !servers.contains(address)) servers.append(address);
    }
  }
  return servers;
}

QString networkReport() {
  QString report;
  const QList<QStringList> commands = {
      {QStringLiteral("ipconfig"), QStringLiteral("/all")},
      {QStringLiteral("route"), QStringLiteral("print")},
  };
  for (const QStringList& command : commands) {
    report += QStringLiteral("> ") + command.join(QLatin1Char(' ')) + QLatin1Char('\n');
    // The first word is the program and the rest are its arguments.
    report += run(command.first(), command.mid(1)) + QLatin1Char('\n');
  }
  return report;
}

}  // namespace tesmir::desktop
