#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>

namespace devserver {

using HeaderList = QList<QPair<QByteArray, QByteArray>>;

struct HttpRequest {
  QString method;  // upper case
  QString path;    // percent-decoded
  QByteArray rawQuery;
  HeaderList headers;
  QByteArray body;
  // The caller's address as this server sees it ("198.51.100.7", "::1"), for /locale and the
  // limits per address.
  QString peerAddress;

  // The first header of that name (case-insensitive), empty when absent.
  QByteArray header(const QByteArray& name) const {
    for (const auto& [key, value] : headers) {
      if (key.compare(name, Qt::CaseInsensitive) == 0) return value;
    }
    return {};
  }
  bool hasHeader(const QByteArray& name) const {
    for (const auto& pair : headers) {
      if (pair.first.compare(name, Qt::CaseInsensitive) == 0) return true;
    }
    return false;
  }
};

struct HttpResponse {
  int status = 200;
  HeaderList headers;  // may repeat a name (Set-Cookie)
  QByteArray body;

  static HttpResponse json(int status, const QJsonObject& object) {
    return {status,
            {{"Content-Type", "application/json"}},
            QJsonDocument(object).toJson(QJsonDocument::Compact)};
  }
  static HttpResponse html(int status, const QString& page) {
    return {status, {{"Content-Type", "text/html; charset=utf-8"}}, page.toUtf8()};
  }
  static HttpResponse noContent() { return {204, {}, {}}; }
};

}  // namespace devserver
