#pragma once

// The support bundle: one .zip a user can send without hunting for files. It holds the
// program's and the core's recent logs, the versions, this session's connection states, the
// network's devices, routes and DNS, and the settings, every text passed through
// sanitizeForSupport, so no password, session, JWT, share link, UUID or device id leaves in it.

#include <QDateTime>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include "desktop/zip_writer.h"

namespace tesmir::desktop {

struct SupportBundleInputs {
  QString logsFolder;  // every file in it (the current log and the rotated ones)
  QStringList versions;
  QStringList stateHistory;
  QString networkReport;
  QList<QPair<QString, QString>> settings;  // key, value
};

// The secret sanitiser and, on top of it, what a bundle must not carry even outside a
// "key: value" pair: bare UUIDs, JWTs, device ids, session cookies and the query of web
// addresses (a subscription's address carries its token there).
QString sanitizeForSupport(const QString& text);

// The archive's files, already sanitised.
QList<ZipEntry> supportBundleEntries(const SupportBundleInputs& inputs);

// Writes the bundle to `path`; false with a reason otherwise.
bool writeSupportBundle(const QString& path, const SupportBundleInputs& inputs, QString* reason);

// "tesmir-support-20261217-210405.zip"
QString supportBundleFileName(const QDateTime& when);

// The folder the save dialog starts in: the Desktop, else Documents, else home.
QString defaultSupportBundleFolder();

}  // namespace tesmir::desktop
