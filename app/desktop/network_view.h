#pragma once

// What the operating system itself says about this computer's network: how a packet to an
// address would leave (the system's answer to a route lookup), the DNS servers it asks, and a
// readable report of its devices, routes and DNS for a support bundle. Read-only; nothing here
// changes the network.

#include <QHostAddress>
#include <QList>
#include <QString>

namespace tesmir::desktop {

struct RouteAnswer {
  // False when the system has no route to the address (no IPv6 on this machine, for one).
  bool found = false;
  // The network device the packet would leave by ("corvane_tun", "eth0", "Wi-Fi").
  QString device;
};

RouteAnswer lookUpRoute(const QHostAddress& destination);

// The DNS servers the system sends its queries to (the real upstream servers, not a local
// stub resolver in front of them, where the system names them).
QList<QHostAddress> systemDnsServers();

// Devices with their addresses, the routing tables and the DNS configuration, as the system's
// own tools print them.
QString networkReport();

}  // namespace tesmir::desktop
