/*
 * Loads the backend settings from built-in defaults, then an INI file, then environment variables,
 * each later source overriding the earlier ones. It also decides which backend URLs may be used.
 */
#include "backend/backend_settings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHostAddress>
#include <QSettings>

#include <memory>

namespace tesmir {

namespace {

// The file's "backend/<key>" is read first, then the environment variable; only non-blank values
// count, trimmed. So a file value A with the variable set to B gives B, and a blank variable
// leaves A.
void overrideFrom(const QSettings* file, const char* key, const char* envName, QString* value) {
  if (file != nullptr) {
    const QString fromFile =
        file->value(QStringLiteral("backend/") + QLatin1String(key)).toString();
    if (!fromFile.trimmed().isEmpty()) *value = fromFile.trimmed();
  }
  const QString fromEnv = qEnvironmentVariable(envName);
  if (!fromEnv.trimmed().isEmpty()) *value = fromEnv.trimmed();
}

// TESMIR_SETTINGS wins; otherwise tesmir.ini beside the executable. Before QCoreApplication exists
// there is no path, and only defaults and the environment apply.
QString defaultSettingsPath() {
  const QString fromEnv = qEnvironmentVariable("TESMIR_SETTINGS");
  if (!fromEnv.isEmpty()) return fromEnv;
  if (QCoreApplication::instance() == nullptr) return {};
  return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("tesmir.ini"));
}

}  // namespace

// A value with a scheme is used as is; a bare host or host:port gets https in front.
QUrl BackendSettings::paymentBaseUrl() const {
  if (paymentHost.contains(QStringLiteral("://"))) return QUrl(paymentHost);
  QUrl url;
  url.setScheme(QStringLiteral("https"));
  url.setAuthority(paymentHost);
  return url;
}

BackendSettings loadBackendSettings() { return loadBackendSettings(defaultSettingsPath()); }

BackendSettings loadBackendSettings(const QString& iniPath) {
  BackendSettings settings;
  std::unique_ptr<QSettings> file;
  // A missing file is not an error; defaults and environment still apply.
  if (!iniPath.isEmpty() && QFileInfo::exists(iniPath)) {
    file = std::make_unique<QSettings>(iniPath, QSettings::IniFormat);
  }
  overrideFrom(file.get(), "endpoint", "TESMIR_BACKEND_ENDPOINT", &settings.endpoint);
  overrideFrom(file.get(), "project_id", "TESMIR_BACKEND_PROJECT_ID", &settings.projectId);
  overrideFrom(file.get(), "payment_host", "TESMIR_PAYMENT_HOST", &settings.paymentHost);
  overrideFrom(file.get(), "gateway_host", "TESMIR_GATEWAY_HOST", &settings.gatewayHost);
  overrideFrom(file.get(), "application_id", "TESMIR_APPLICATION_ID", &settings.applicationId);
  overrideFrom(file.get(), "probe_url", "TESMIR_PROBE_URL", &settings.probeUrl);
  return settings;
}

// "localhost" in any case, or an IP literal that is loopback; other names are not resolved.
bool isLoopbackHost(const QString& host) {
  if (host.compare(QStringLiteral("localhost"), Qt::CaseInsensitive) == 0) return true;
  const QHostAddress address(host);
  return !address.isNull() && address.isLoopback();
}

// https passes whenever there is a host, http only for a loopback host, and any other scheme is
// refused. `reason` is written only on refusal and only when it is non-null.
bool isAllowedBackendUrl(const QUrl& url, QString* reason) {
  auto refuse = [reason](const QString& why) {
    if (reason != nullptr) *reason = why;
    return false;
  };
  if (!url.isValid() || url.host().isEmpty()) {
    return refuse(QStringLiteral("the address has no host"));
  }
  const QString scheme = url.scheme().toLower();
  if (scheme == QStringLiteral("https")) return true;
  if (scheme == QStringLiteral("http")) {
    if (isLoopbackHost(url.host())) return true;
    return refuse(QStringLiteral("plain HTTP is accepted only for a loopback address"));
  }
  return refuse(QStringLiteral("unsupported scheme \"%1\"").arg(url.scheme()));
}

}  // namespace tesmir
