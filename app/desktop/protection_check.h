#pragma once

// "Am I protected?": while connected, whether the system sends IPv4, IPv6 (where this computer
// has it) and its DNS servers' queries into the tunnel (the system's own answer to a route
// lookup for each), whether the kill switch's hold stands when the kill switch is on (the
// plug-in's answer, not the controller's belief), and which address the internet sees (the
// backend's GET /v1/locale, asked through the connection) beside the VPN server's address. Each
// result is one line in plain Persian saying what passed and what did not.

#include <QHostAddress>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "corvane/vless_platform.h"
#include "desktop/network_view.h"

namespace tesmir {
class AppwriteClient;
class VpnService;
}  // namespace tesmir

namespace tesmir::desktop {

// The device the tunnel mode creates.
inline constexpr const char* kTunnelDevice = "corvane_tun";

struct ProtectionLine {
  enum class Verdict { passed, failed, info };
  Verdict verdict = Verdict::info;
  QString text;

  friend bool operator==(const ProtectionLine&, const ProtectionLine&) = default;
};

// What the check found out, before it is judged.
struct ProtectionFacts {
  bool connected = false;
  bool proxyMode = false;
  RouteAnswer ipv4;
  RouteAnswer ipv6;
  QList<QPair<QHostAddress, RouteAnswer>> dnsServers;
  // Asked only with the kill switch on: whether the system holds back traffic outside the
  // tunnel; absent, with `holdError`, when the plug-in could not be asked.
  bool killSwitch = false;
  std::optional<bool> trafficHeld;
  QString holdError;
  // The address and country the backend saw; absent when it could not be asked.
  std::optional<QString> seenAddress;
  QString seenCountry;
  QString localeError;
  QString serverName;           // as the configuration names it
  QStringList serverAddresses;  // what that name resolves to
};

QList<ProtectionLine> judgeProtection(const ProtectionFacts& facts);

// Looks everything up: the routes and DNS servers from the system, the kill switch's hold from
// the plug-in on `core` (null: the shared platform), the locale from the backend.
QCoro::Task<ProtectionFacts> gatherProtectionFacts(
    AppwriteClient& backend, const VpnService& vpn,
    std::shared_ptr<corvane::VlessPlatform> core = nullptr);

}  // namespace tesmir::desktop
