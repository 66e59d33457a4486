#include "vless_link.h"

#include <QList>
#include <QPair>

#include <cstring>

namespace devserver {
namespace {

// Numbers are written with 17 significant digits, so a port of 443 reads "443". Arrays, objects,
// null and missing values give an empty string.
QString trimmedText(const QJsonValue& value) {
  if (value.isString()) return value.toString().trimmed();
  if (value.isDouble()) return QString::number(value.toDouble(), 'g', 17);
  if (value.isBool()) return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
  return {};
}

bool isAsciiAlnum(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

QString percentEncode(const QString& text, const char* keep, bool spaceAsPlus) {
  QString out;
  for (const char c : text.toUtf8()) {
    // Works on the UTF-8 bytes, so each byte of a non-ASCII character is encoded on its own. The c
    // != 0 test stops strchr from matching the keep string's terminator on a NUL byte.
    if (isAsciiAlnum(c) || (c != 0 && std::strchr(keep, c) != nullptr)) {
      out.append(QLatin1Char(c));
    } else if (c == ' ' && spaceAsPlus) {
      out.append(QLatin1Char('+'));
    } else {
      // Two uppercase hex digits per byte, so "/" becomes %2F.
      out.append(QStringLiteral("%%1")
                     .arg(static_cast<unsigned char>(c), 2, 16, QLatin1Char('0'))
                     .toUpper());
    }
  }
  return out;
}

}  // namespace

ServerConfig ServerConfig::fromDocument(const QJsonObject& data) {
  ServerConfig config;
  config.host = trimmedText(data.value("host"));
  if (data.contains("port")) {
    bool ok = false;
    const int port = trimmedText(data.value("port")).toInt(&ok);
    // A port that is present but does not parse as an integer reads as 443, the same as a missing
    // one.
    config.port = ok ? port : 443;
  }
  const QJsonValue path = data.contains("ws_path") ? data.value("ws_path") : data.value("wsPath");
  if (!path.isUndefined()) config.path = trimmedText(path);
  if (data.contains("security")) config.security = trimmedText(data.value("security")).toLower();
  if (data.contains("transport")) config.network = trimmedText(data.value("transport")).toLower();
  const QJsonValue active =
      data.contains("is_active") ? data.value("is_active") : data.value("isActive");
  // Anything but a bool is read as a trimmed, lower-cased word. Only "true", "1" and "yes" mean
  // active; any other word, and a missing key, mean inactive.
  if (active.isBool()) {
    config.isActive = active.toBool();
  } else {
    const QString word = trimmedText(active).toLower();
    config.isActive = word == "true" || word == "1" || word == "yes";
  }
  const QJsonValue prefix =
      data.contains("remark_prefix") ? data.value("remark_prefix") : data.value("remarkPrefix");
  if (!prefix.isUndefined()) config.remarkPrefix = trimmedText(prefix);
  return config;
}

bool ServerConfig::isUsable() const {
  static const QStringList networks{"ws", "tcp", "grpc", "httpupgrade"};
  static const QStringList securities{"tls", "reality", "none"};
  // A ws transport also needs a non-blank path; the other transports are usable without one.
  return isActive && !host.trimmed().isEmpty() && port >= 1 && port <= 65535 &&
         networks.contains(network.trimmed().toLower()) &&
         securities.contains(security.trimmed().toLower()) &&
         (network != QLatin1String("ws") || !path.trimmed().isEmpty());
}

QString encodeQueryComponent(const QString& text) { return percentEncode(text, "-._~", true); }

QString encodeUriComponent(const QString& text) { return percentEncode(text, "-_.!~*'()", false); }

QString buildVlessLink(const QString& vlessUuid, const QString& deviceId, const QString& deviceName,
                       const ServerConfig& config) {
  if (vlessUuid.trimmed().isEmpty() || deviceId.trimmed().isEmpty() || !config.isUsable()) {
    return {};
  }
  const QString host = config.host.trimmed();
  const QString network = config.network.trimmed().toLower();
  const QString security = config.security.trimmed().toLower();
  const QString prefix = config.remarkPrefix.trimmed().isEmpty()
                             ? QStringLiteral("Tesmir • ")
                             : config.remarkPrefix.trimmed() + QStringLiteral(" • ");
  // An empty device name falls back to the device id. A name made only of spaces is not empty and
  // is kept as it is.
  const QString label = prefix + (deviceName.isEmpty() ? deviceId : deviceName);

  QList<QPair<QString, QString>> parameters{
      {"encryption", "none"},
      {"type", network.isEmpty() ? QStringLiteral("ws") : network},
      {"security", security.isEmpty() ? QStringLiteral("tls") : security},
      {"sni", host},
      {"host", host}};
  if (network == QLatin1String("ws") && !config.path.trimmed().isEmpty()) {
    parameters.append({"path", config.path.trimmed()});
  }
  QStringList pairs;
  for (const auto& [name, value] : parameters) {
    // Pairs whose value is blank are left out of the query.
    if (value.trimmed().isEmpty()) continue;
    pairs.append(encodeQueryComponent(name) + QLatin1Char('=') + encodeQueryComponent(value));
  }
  return QStringLiteral("vless://") + vlessUuid.trimmed() + QLatin1Char('@') + host +
         QLatin1Char(':') + QString::number(config.port) + QLatin1Char('?') +
         pairs.join(QLatin1Char('&')) + QLatin1Char('#') + encodeUriComponent(label);
}

}  // namespace devserver
