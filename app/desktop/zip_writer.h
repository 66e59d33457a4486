#pragma once

// A small writer of .zip archives with stored (uncompressed) entries: enough for a support
// bundle of text files, which any unzip tool, Windows Explorer among them, opens.

#include <QByteArray>
#include <QList>
#include <QString>

namespace tesmir::desktop {

struct ZipEntry {
  QString name;  // a relative path with "/" separators
  QByteArray data;
};

// The whole archive. Entries must be below 4 GB in all (no ZIP64).
QByteArray makeStoredZip(const QList<ZipEntry>& entries);

// CRC-32 (IEEE 802.3), as the zip format checks each entry's data.
quint32 crc32Of(const QByteArray& data);

}  // namespace tesmir::desktop
