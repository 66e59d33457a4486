#pragma once

#include <QJsonObject>
#include <QString>

namespace devserver {

// A server configuration (a "vpn_configs" document) as the link builder needs it.
struct ServerConfig {
  QString host;
  int port = 443;
  QString path = QStringLiteral("/");
  QString security = QStringLiteral("tls");
  QString network = QStringLiteral("ws");
  bool isActive = false;
  QString remarkPrefix;

  static ServerConfig fromDocument(const QJsonObject& data);
  bool isUsable() const;
};

// The VLESS share link of one device on one server, built the way the client's own link
// builder does it, so both always agree. Empty when the configuration is not usable or
// the uuid is blank.
QString buildVlessLink(const QString& vlessUuid, const QString& deviceId, const QString& deviceName,
                       const ServerConfig& config);

// Percent-encoding used in the link: a query component (space as "+") and a URI
// component (space as "%20").
QString encodeQueryComponent(const QString& text);
QString encodeUriComponent(const QString& text);

}  // namespace devserver
