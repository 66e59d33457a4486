#pragma once

// The backend client: speaks the backend's REST protocol (version 1.7) over Qt Network. It sends
// the project header, keeps the user's session and raises BackendError for every failure.
//
// The session is the value of the "a_session_<project>" cookie that creating a session answers
// with. It is sent back as the X-Appwrite-Session header and kept in the OS credential store,
// never in a file or a log line.

#include <QByteArray>
#include <QList>
#include <QNetworkAccessManager>
#include <QPair>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "backend/backend_settings.h"
#include "backend/credential_store.h"
#include "backend/http_exchange.h"
#include "models/json.h"

namespace tesmir {

struct AppwriteResponse {
  int status = 0;
  Json json;  // the parsed body; null for an empty body
  HttpExchange exchange;
};

class AppwriteClient {
 public:
  using QueryItems = QList<QPair<QString, QString>>;

  // The credential store may be null: then the session lives only as long as the client.
  AppwriteClient(BackendSettings settings, std::shared_ptr<CredentialStore> credentialStore);

  const BackendSettings& settings() const { return _settings; }

  // Runs one request. withSession false sends it as a guest (used when creating a session).
  // Raises BackendError for a refused endpoint, a transport failure and every non-2xx answer.
  QCoro::Task<AppwriteResponse> call(QByteArray method, QString path, QueryItems query = {},
                                     std::optional<Json> body = std::nullopt,
                                     bool withSession = true);

  // Keeps the session value (in memory and in the credential store).
  QCoro::Task<void> setSession(QString value);
  // Forgets the session here and in the credential store.
  QCoro::Task<void> clearSession();
  QCoro::Task<bool> hasSession();

  // How long one request may take before it counts as timed out.
  static constexpr std::chrono::seconds kRequestTimeout{30};
  void setRequestTimeout(std::chrono::milliseconds timeout) { _requestTimeout = timeout; }

  // How long the credential store may take to answer (a locked keyring or a prompt nobody sees
  // may never answer). Past it the client goes on without a stored session, or without storing.
  static constexpr std::chrono::seconds kCredentialStoreTimeout{5};
  void setCredentialStoreTimeout(std::chrono::milliseconds timeout) {
    _credentialStoreTimeout = timeout;
  }

 private:
  QCoro::Task<void> _loadSession();
  QString _credentialKey() const;

  BackendSettings _settings;
  std::shared_ptr<CredentialStore> _credentialStore;
  QNetworkAccessManager _network;
  std::optional<QString> _session;
  bool _sessionLoaded = false;
  std::chrono::milliseconds _requestTimeout{kRequestTimeout};
  std::chrono::milliseconds _credentialStoreTimeout{kCredentialStoreTimeout};
};

// The session value a create-session answer carries, from X-Fallback-Cookies or Set-Cookie.
std::optional<QString> sessionFromResponse(const HttpExchange& exchange, const QString& projectId);

}  // namespace tesmir
