/*
 * Builds a zip archive in memory. Each entry's local header and data go into the archive, while
 * its central directory record collects in a second buffer; that buffer is appended after the last
 * entry and followed by the end record pointing at it. All multi-byte fields are written
 * little-endian through put16 and put32, and each entry's checksum comes from crc32Of's table.
 */
#include "desktop/zip_writer.h"

#include <array>

namespace tesmir::desktop {
namespace {

// Precomputes, for each byte value, the result of eight shift-and-xor steps with the reflected
// CRC-32 polynomial, so crc32Of handles one byte per lookup.
std::array<quint32, 256> makeCrcTable() {
  std::array<quint32, 256> table{};
  for (quint32 n = 0; n < 256; ++n) {
    quint32 c = n;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[n] = c;
  }
  return table;
}

// Writes the low byte first, as zip requires; only the low 16 bits of value are written.
void put16(QByteArray& out, quint32 value) {
  out.append(static_cast<char>(value & 0xFF));
  out.append(static_cast<char>((value >> 8) & 0xFF));
}

void put32(QByteArray& out, quint32 value) {
  put16(out, value & 0xFFFF);
  put16(out, value >> 16);
}

// 1 January 2026, 00:00 in MS-DOS form: the entries carry no real times (none is needed).
constexpr quint32 kDosTime = 0;
constexpr quint32 kDosDate = ((2026 - 1980) << 9) | (1 << 5) | 1;
// Bit 11: names are UTF-8.
constexpr quint32 kUtf8Names = 1u << 11;

}  // namespace

// The register starts as all ones and is inverted at the end, so for empty data the two cancel and
// the result is 0.
quint32 crc32Of(const QByteArray& data) {
  static const std::array<quint32, 256> kTable = makeCrcTable();
  quint32 crc = 0xFFFFFFFFu;
  for (const char byte : data) {
    crc = kTable[(crc ^ static_cast<quint8>(byte)) & 0xFF] ^ (crc >> 8);
  }
  return crc ^ 0xFFFFFFFFu;
}

QByteArray makeStoredZip(const QList<ZipEntry>& entries) {
  QByteArray archive;
  QByteArray directory;
  for (const ZipEntry& entry : entries) {
    const QByteArray name = entry.name.toUtf8();
    const quint32 crc = crc32Of(entry.data);
    const auto size = static_cast<quint32>(entry.data.size());
    // The entry's local header starts at the archive's current size, and the central record stores
    // this offset so readers can seek to the entry.
    const auto offset = static_cast<quint32>(archive.size());

    put32(archive, 0x04034b50);  // local file header
    put16(archive, 20);          // version needed: 2.0
    put16(archive, kUtf8Names);
    put16(archive, 0);  // stored
    put16(archive, kDosTime);
    put16(archive, kDosDate);
    put32(archive, crc);
    // The compressed and uncompressed sizes are equal because the data is stored as is.
    put32(archive, size);
    put32(archive, size);
    put16(archive, static_cast<quint32>(name.size()));
    put16(archive, 0);  // no extra field
    archive.append(name);
    archive.append(entry.data);

    put32(directory, 0x02014b50);  // central directory header
    put16(directory, 20);          // made by: 2.0
    put16(directory, 20);
    put16(directory, kUtf8Names);
    put16(directory, 0);
    put16(directory, kDosTime);
    put16(directory, kDosDate);
    put32(directory, crc);
    put32(directory, size);
    put32(directory, size);
    put16(directory, static_cast<quint32>(name.size()));
    put16(directory, 0);  // extra
    put16(directory, 0);  // comment
    put16(directory, 0);  // disk
    put16(directory, 0);  // internal attributes
    put32(directory, 0);  // external attributes
    put32(directory, offset);
    directory.append(name);
  }
  // The central directory begins where the last entry's data ends. The end record carries that
  // offset, the entry count twice (this disk and in all) and the directory's length.
  const auto directoryOffset = static_cast<quint32>(archive.size());
  archive.append(directory);
  put32(archive, 0x06054b50);  // end of central directory
  put16(archive, 0);
  put16(archive, 0);
  put16(archive, static_cast<quint32>(entries.size()));
  put16(archive, static_cast<quint32>(entries.size()));
  put32(archive, static_cast<quint32>(directory.size()));
  put32(archive, directoryOffset);
  put16(archive, 0);  // no comment
  return archive;
}

}  // namespace tesmir::desktop
