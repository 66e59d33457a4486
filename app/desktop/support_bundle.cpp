#include "desktop/support_bundle.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStandardPaths>

#include "backend/secret_sanitizer.h"

namespace tesmir::desktop {
namespace {

// Only the end of each log goes in: the recent part is what support reads.
constexpr qint64 kMaxLogBytes = 2 * 1024 * 1024;

QByteArray tailOf(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  if (file.size() > kMaxLogBytes) file.seek(file.size() - kMaxLogBytes);
  return file.readAll();
}

QByteArray sanitizedBytes(const QString& text) { return sanitizeForSupport(text).toUtf8(); }

}  // namespace

QString sanitizeForSupport(const QString& text) {
  static const QRegularExpression kUuid(QStringLiteral(
      "\\b[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}\\b"));
  static const QRegularExpression kJwt(
      QStringLiteral("\\beyJ[A-Za-z0-9_-]*\\.[A-Za-z0-9_-]+\\.[A-Za-z0-9_-]*"));
  // This installation's device id ("tesmir-<time>-<hash>", base 36).
  static const QRegularExpression kDeviceId(
      QStringLiteral("\\btesmir-[0-9a-z]{4,}-[0-9a-z]{4,}\\b"));
  static const QRegularExpression kSessionCookie(
      QStringLiteral("(a_session_[A-Za-z0-9_]*=)[^\\s;,\"']+"));
  static const QRegularExpression kUrlQuery(QStringLiteral("(https?://[^\\s?#\"']+)\\?[^\\s\"']*"));
  QString result = QString::fromStdString(sanitizeSecrets(text.toStdString()));
  result.replace(kJwt, QStringLiteral("[REDACTED_JWT]"));
  result.replace(kUuid, QStringLiteral("[REDACTED_UUID]"));
  result.replace(kDeviceId, QStringLiteral("[REDACTED_DEVICE]"));
  result.replace(kSessionCookie, QStringLiteral("\\1[REDACTED]"));
  result.replace(kUrlQuery, QStringLiteral("\\1?[REDACTED]"));
  return result;
}

QList<ZipEntry> supportBundleEntries(const SupportBundleInputs& inputs) {
  QList<ZipEntry> entries;
  entries.append({QStringLiteral("versions.txt"),
                  sanitizedBytes(inputs.versions.join(QLatin1Char('\n')) + QLatin1Char('\n'))});
  entries.append({QStringLiteral("connection-states.txt"),
                  sanitizedBytes(inputs.stateHistory.join(QLatin1Char('\n')) + QLatin1Char('\n'))});
  entries.append({QStringLiteral("network.txt"), sanitizedBytes(inputs.networkReport)});
  QString settings;
  for (const auto& [key, value] : inputs.settings) {
    settings += key + QStringLiteral(" = ") + value + QLatin1Char('\n');
  }
  entries.append({QStringLiteral("settings.txt"), sanitizedBytes(settings)});
  if (!inputs.logsFolder.isEmpty()) {
    const QDir folder(inputs.logsFolder);
    for (const QString& name : folder.entryList(QDir::Files, QDir::Name)) {
      entries.append({QStringLiteral("logs/") + name,
                      sanitizedBytes(QString::fromUtf8(tailOf(folder.filePath(name))))});
    }
  }
  return entries;
}

bool writeSupportBundle(const QString& path, const SupportBundleInputs& inputs, QString* reason) {
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly) ||
      file.write(makeStoredZip(supportBundleEntries(inputs))) < 0 || !file.commit()) {
    if (reason) *reason = file.errorString();
    return false;
  }
  return true;
}

QString supportBundleFileName(const QDateTime& when) {
  return QStringLiteral("tesmir-support-") + when.toString(QStringLiteral("yyyyMMdd-HHmmss")) +
         QStringLiteral(".zip");
}

QString defaultSupportBundleFolder() {
  for (auto location : {QStandardPaths::DesktopLocation, QStandardPaths::DocumentsLocation}) {
    const QString folder = QStandardPaths::writableLocation(location);
    if (!folder.isEmpty() && QDir(folder).exists()) return folder;
  }
  return QDir::homePath();
}

}  // namespace tesmir::desktop
