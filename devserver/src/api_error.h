#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <stdexcept>

namespace devserver {

// An error answered in the backend's shape: {"message", "code", "type", "version"}.
// Thrown by any handler; the HTTP layer turns it into the reply.
class ApiError : public std::runtime_error {
 public:
  ApiError(int status, QString type, QString message)
      : std::runtime_error(message.toStdString()),
        status_(status),
        type_(std::move(type)),
        message_(std::move(message)) {}

  int status() const { return status_; }
  const QString& type() const { return type_; }
  const QString& message() const { return message_; }

  // Extra reply headers (the rate-limit figures of a 429).
  const QList<QPair<QByteArray, QByteArray>>& headers() const { return headers_; }
  ApiError& withHeader(const QByteArray& name, const QByteArray& value) {
    headers_.append({name, value});
    return *this;
  }

 private:
  int status_;
  QString type_;
  QString message_;
  QList<QPair<QByteArray, QByteArray>> headers_;
};

}  // namespace devserver
