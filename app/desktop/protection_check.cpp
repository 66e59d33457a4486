#include "desktop/protection_check.h"

#include <QHostInfo>

#include <exception>

#include "backend/appwrite_client.h"
#include "corvane/corvane.h"
#include "corvane/url/corvane.h"
#include "services/server_address.h"
#include "services/vpn_service.h"

namespace tesmir::desktop {
namespace {

// Public addresses whose routes stand for "the internet" in each family.
const QHostAddress kInternetV4(QStringLiteral("8.8.8.8"));
const QHostAddress kInternetV6(QStringLiteral("2001:4860:4860::8888"));

bool intoTunnel(const RouteAnswer& route) {
  return route.found && route.device == QLatin1String(kTunnelDevice);
}

ProtectionLine passed(QString text) { return {ProtectionLine::Verdict::passed, std::move(text)}; }
ProtectionLine failed(QString text) { return {ProtectionLine::Verdict::failed, std::move(text)}; }
ProtectionLine info(QString text) { return {ProtectionLine::Verdict::info, std::move(text)}; }

ProtectionLine routeLine(const QString& what, const RouteAnswer& route) {
  if (intoTunnel(route))
    return passed(what + QStringLiteral(": از تونل VPN می‌گذرد."));
  if (!route.found)
    return failed(what + QStringLiteral(": سیستم راهی برایش نمی‌شناسد."));
  return failed(
      what +
      QStringLiteral(": بیرون از تونل، از %1 می‌رود.").arg(route.device));
}

// The kill switch's setting as the settings page names it.
const QString kKillSwitch =
    QStringLiteral("قطع اینترنت هنگام قطع وی‌پی‌ان");

ProtectionLine holdLine(const ProtectionFacts& facts) {
  if (!facts.trafficHeld) {
    return failed(kKillSwitch + QStringLiteral(": وضعیتش از سیستم خوانده نشد: ") + facts.holdError);
  }
  if (*facts.trafficHeld) {
    return passed(kKillSwitch + QStringLiteral(": روشن است؛ سیستم ترافیک بیرون از تونل را نگه "
                                               "می‌دارد."));
  }
  return failed(kKillSwitch + QStringLiteral(": روشن است، اما سیستم ترافیک بیرون از تونل را نگه "
                                             "نمی‌دارد."));
}

// The server's address as the configuration names it.
QString serverNameOf(const VpnService& vpn) {
  if (!vpn.currentLink()) return {};
  try {
    return serverAddressOf(*corvane::url::Corvane::parse(vpn.currentLink()->toStdString())).host;
  } catch (const std::exception&) {
    return {};
  }
}

}  // namespace

QList<ProtectionLine> judgeProtection(const ProtectionFacts& facts) {
  QList<ProtectionLine> lines;
  if (!facts.connected) {
    lines.append(failed(QStringLiteral(
        "VPN وصل نیست؛ ترافیک این رایانه محافظت نمی‌شود.")));
    return lines;
  }
  if (facts.proxyMode) {
    lines.append(info(QStringLiteral(
        "حالت پروکسی سیستم: فقط برنامه‌هایی که از پروکسی "
        "سیستم "
        "پیروی "
        "می‌کنند از VPN "
        "می‌گذرند؛ مسیرهای سیستم بررسی نشد.")));
  } else {
    lines.append(routeLine(QStringLiteral("IPv4"), facts.ipv4));
    if (facts.ipv6.found) {
      lines.append(routeLine(QStringLiteral("IPv6"), facts.ipv6));
    } else {
      lines.append(
          passed(QStringLiteral("IPv6: این رایانه راهی به IPv6 ندارد، پس چیزی از آن بیرون "
                                "نمی‌رود.")));
    }
    if (facts.dnsServers.isEmpty()) {
      lines.append(info(QStringLiteral("DNS: سیستم سرور DNSای معرفی نکرده است.")));
    }
    for (const auto& [server, route] : facts.dnsServers) {
      lines.append(routeLine(QStringLiteral("سرور DNS %1").arg(server.toString()), route));
    }
    if (facts.killSwitch) lines.append(holdLine(facts));
  }
  if (!facts.seenAddress) {
    lines.append(failed(QStringLiteral("نشانی شما در اینترنت خوانده نشد: ") + facts.localeError));
    return lines;
  }
  QString seen = *facts.seenAddress;
  if (!facts.seenCountry.isEmpty() && facts.seenCountry != QLatin1String("--")) {
    seen += QStringLiteral(" (%1)").arg(facts.seenCountry);
  }
  const QString server = facts.serverAddresses.isEmpty()
                             ? facts.serverName
                             : facts.serverAddresses.join(QStringLiteral("، "));
  if (facts.serverAddresses.contains(*facts.seenAddress)) {
    lines.append(
        passed(QStringLiteral(
                   "اینترنت شما را با نشانی سرور VPN می‌بیند: %1؛ "
                   "نشانی "
                   "سرور: %2.")
                   .arg(seen, server)));
  } else {
    lines.append(failed(
        QStringLiteral(
            "اینترنت شما را با %1 می‌بیند، نه با نشانی سرور "
            "VPN "
            "(%2).")
            .arg(seen, server)));
  }
  return lines;
}

QCoro::Task<ProtectionFacts> gatherProtectionFacts(AppwriteClient& backend, const VpnService& vpn,
                                                   std::shared_ptr<corvane::VlessPlatform> core) {
  ProtectionFacts facts;
  facts.connected = vpn.isConnected();
  facts.proxyMode = vpn.startedMode() == ConnectionMode::systemProxy;
  if (!facts.connected) co_return facts;
  if (!facts.proxyMode) {
    facts.ipv4 = lookUpRoute(kInternetV4);
    facts.ipv6 = lookUpRoute(kInternetV6);
    for (const QHostAddress& server : systemDnsServers()) {
      facts.dnsServers.append({server, lookUpRoute(server)});
    }
    facts.killSwitch = vpn.killSwitch();
    if (facts.killSwitch) {
      try {
        corvane::Corvane facade(nullptr, std::move(core));
        QCoro::Task<bool> asked = facade.isTrafficHeld();
        const bool held = co_await std::move(asked);
        facts.trafficHeld = held;
      } catch (const std::exception& error) {
        facts.holdError = QString::fromStdString(error.what());
      }
    }
  }
  facts.serverName = serverNameOf(vpn);
  const QHostAddress literal(facts.serverName);
  if (!literal.isNull()) {
    facts.serverAddresses.append(literal.toString());
  } else if (!facts.serverName.isEmpty()) {
    for (const QHostAddress& address : QHostInfo::fromName(facts.serverName).addresses()) {
      facts.serverAddresses.append(address.toString());
    }
  }
  try {
    QCoro::Task<AppwriteResponse> asked =
        backend.call("GET", QStringLiteral("/locale"), {}, std::nullopt, /*withSession=*/false);
    const AppwriteResponse reply = co_await std::move(asked);
    facts.seenAddress = QString::fromStdString(reply.json.value("ip", std::string()));
    facts.seenCountry = QString::fromStdString(reply.json.value("countryCode", std::string()));
  } catch (const std::exception& error) {
    facts.localeError = QString::fromStdString(error.what());
  }
  co_return facts;
}

}  // namespace tesmir::desktop
