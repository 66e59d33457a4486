/*
 * Turns pasted subscription text into list entries and serves them to QML as a list model.
 * readImportEntries first checks whether every line is a share link; if so, each line is parsed
 * alone and a failing line becomes a refused entry; otherwise the whole text goes to parseMany.
 * entryOf fills the display fields and keeps the parse only when its outbound can be built, and
 * that kept parse is what makes an entry choosable. ImportEntryList owns the entries: replace
 * swaps them all and setDelay updates one row's delay test.
 */
#include "pages/import_entries.h"

#include <QStringList>
#include <QUrl>

#include "corvane/url/corvane.h"
#include "services/server_address.h"

namespace tesmir::pages {
namespace {

using corvane::url::Corvane;

// The protocol as people write it.
QString protocolName(const std::string& protocol) {
  // Maps the library's protocol key to its usual spelling, e.g. "hysteria" shows as "Hysteria2"; a
  // key not in the table is shown unchanged by the fallback below.
  static const std::pair<const char*, const char*> kNames[] = {
      {"vless", "VLESS"},
      {"vmess", "VMess"},
      {"trojan", "Trojan"},
      {"socks", "SOCKS"},
      {"shadowsocks", "Shadowsocks"},
      {"hysteria", "Hysteria2"},
  };
  for (const auto& [name, shown] : kNames) {
    if (protocol == name) return QString::fromLatin1(shown);
  }
  return QString::fromStdString(protocol);
}

// The library's errors read as their display text ("Invalid argument(s): ...").
QString errorMessageOf(const std::exception& error) { return QString::fromStdString(error.what()); }

// Remark and server are filled before the outbound check, so a refused entry still shows its name
// and address. Only when outbound1 succeeds is the parse kept in parsed; on failure parsed stays
// empty.
ImportEntry entryOf(std::unique_ptr<corvane::url::CorvaneURL> parsed) {
  ImportEntry entry;
  entry.remark = QString::fromStdString(parsed->remark()).trimmed();
  const ServerAddress server = serverAddressOf(*parsed);
  if (!server.host.isEmpty()) {
    entry.server = server.host + QLatin1Char(':') + QString::number(server.port);
  }
  try {
    const corvane::url::Json outbound = parsed->outbound1();
    entry.protocol = protocolName(outbound.value("protocol", std::string()));
  } catch (const std::exception& error) {
    // An entry whose outbound cannot be written cannot run either.
    entry.delay = ImportEntry::Delay::refused;
    entry.refusal = errorMessageOf(error);
    return entry;
  }
  // An unnamed link is labelled "host:port"; this fallback runs only for entries that are kept.
  if (entry.remark.isEmpty()) entry.remark = entry.server;
  entry.parsed = std::move(parsed);
  return entry;
}

ImportEntry refusedLine(const QString& line, const std::exception& error) {
  ImportEntry entry;
  const qsizetype scheme = line.indexOf(QStringLiteral("://"));
  entry.protocol = line.left(scheme).toUpper();
  // A share link's own name follows its "#"; it names the entry without repeating the secret.
  const qsizetype hash = line.lastIndexOf(QLatin1Char('#'));
  // hash > 0 is enough because lines starting with "#" were skipped as comments before reaching
  // here; the name is percent-decoded, e.g. "%20" becomes a space.
  entry.remark = hash > 0 ? QUrl::fromPercentEncoding(line.mid(hash + 1).toUtf8()) : QString();
  if (entry.remark.isEmpty()) entry.remark = QStringLiteral("بدون نام");
  entry.delay = ImportEntry::Delay::refused;
  entry.refusal = errorMessageOf(error);
  return entry;
}

}  // namespace

// The first pass stops at the first line that is not a share link. Example: a link, a "#" comment,
// then a line isShareLink rejects; the loop stops at the third line with onlyLinks false. The
// whole text, comments included, then goes to parseMany, and errors from it reach the caller. Text
// of only blank or comment lines also takes that path.
std::vector<ImportEntry> readImportEntries(const QString& text) {
  QStringList links;
  bool onlyLinks = true;
  for (const QString& raw : text.split(QLatin1Char('\n'))) {
    const QString line = raw.trimmed();
    if (line.isEmpty() || line.startsWith(QLatin1Char('#'))) continue;
    if (!Corvane::isShareLink(line.toStdString())) {
      onlyLinks = false;
      break;
    }
    links.append(line);
  }
  std::vector<ImportEntry> entries;
  if (onlyLinks && !links.isEmpty()) {
    for (const QString& line : links) {
      // Each link is parsed on its own, so one bad line becomes a refused entry instead of
      // stopping the rest.
      try {
        entries.push_back(entryOf(Corvane::parseFromURL(line.toStdString())));
      } catch (const std::exception& error) {
        entries.push_back(refusedLine(line, error));
      }
    }
    return entries;
  }
  for (auto& parsed : Corvane::parseMany(text.toStdString())) {
    entries.push_back(entryOf(std::move(parsed)));
  }
  return entries;
}

int ImportEntryList::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(_entries.size());
}

QVariant ImportEntryList::data(const QModelIndex& index, int role) const {
  const ImportEntry* entry = at(index.row());
  if (!entry) return {};
  switch (role) {
    case RemarkRole:
      return entry->remark;
    case ProtocolRole:
      return entry->protocol;
    case ServerRole:
      return entry->server;
    case DelayStateRole:
      // Fixed English keys for the view to branch on; the displayed Persian text comes from
      // DelayTextRole.
      switch (entry->delay) {
        case ImportEntry::Delay::waiting:
          return QStringLiteral("waiting");
        case ImportEntry::Delay::measuring:
          return QStringLiteral("measuring");
        case ImportEntry::Delay::measured:
          return QStringLiteral("measured");
        case ImportEntry::Delay::noAnswer:
          return QStringLiteral("noAnswer");
        case ImportEntry::Delay::refused:
          return QStringLiteral("refused");
      }
      return {};
    case DelayTextRole:
      switch (entry->delay) {
        case ImportEntry::Delay::waiting:
          return QStringLiteral("در صف آزمون");
        case ImportEntry::Delay::measuring:
          return QStringLiteral("در حال آزمون…");
        case ImportEntry::Delay::measured:
          return QStringLiteral("%1 ms").arg(entry->delayMs);
        case ImportEntry::Delay::noAnswer:
          return QStringLiteral("پاسخ نداد");
        case ImportEntry::Delay::refused:
          return QStringLiteral("خوانده نشد یا هستهٔ برنامه آن را اجرا نمی‌کند");
      }
      return {};
    case ChoosableRole:
      // True only for entries whose parse was kept, i.e. not refused by entryOf or refusedLine.
      return entry->parsed != nullptr;
    default:
      return {};
  }
}

QHash<int, QByteArray> ImportEntryList::roleNames() const {
  return {{RemarkRole, "remark"},       {ProtocolRole, "protocol"},
          {ServerRole, "server"},       {DelayStateRole, "delayState"},
          {DelayTextRole, "delayText"}, {ChoosableRole, "choosable"}};
}

void ImportEntryList::replace(std::vector<ImportEntry> entries) {
  beginResetModel();
  _entries = std::move(entries);
  endResetModel();
}

const ImportEntry* ImportEntryList::at(int row) const {
  if (row < 0 || row >= static_cast<int>(_entries.size())) return nullptr;
  return &_entries[static_cast<size_t>(row)];
}

// Rows outside the list are ignored. Only the two delay roles are announced as changed, so views
// leave the other columns alone.
void ImportEntryList::setDelay(int row, ImportEntry::Delay delay, int delayMs) {
  if (row < 0 || row >= static_cast<int>(_entries.size())) return;
  ImportEntry& entry = _entries[static_cast<size_t>(row)];
  entry.delay = delay;
  entry.delayMs = delayMs;
  const QModelIndex changed = index(row);
  emit dataChanged(changed, changed, {DelayStateRole, DelayTextRole});
}

}  // namespace tesmir::pages
