#pragma once

// The servers of a pasted or fetched subscription, as the import page lists them: each entry's
// name, protocol and server, its delay test, and whether it can be chosen. Entries the link
// library refused stay in the list with a short Persian line, so the user sees what was left out;
// the library's own (English) reason goes to the log.

#include <QAbstractListModel>
#include <QString>

#include <memory>
#include <vector>

#include "corvane/url/corvane_url.h"

namespace tesmir::pages {

// One server read from the user's text.
struct ImportEntry {
  enum class Delay { waiting, measuring, measured, noAnswer, refused };

  std::shared_ptr<const corvane::url::CorvaneURL> parsed;  // absent when refused
  QString remark;
  QString protocol;
  QString server;
  Delay delay = Delay::waiting;
  int delayMs = -1;
  QString refusal;  // the library's reason, for a refused entry (for the log)
};

// Every entry of `text`: share links one per line are read one by one (a refused line is kept
// with its reason); anything else is read as a whole subscription. Throws the library's error
// when nothing in the text is a server.
std::vector<ImportEntry> readImportEntries(const QString& text);

class ImportEntryList : public QAbstractListModel {
  Q_OBJECT

 public:
  enum Role {
    RemarkRole = Qt::UserRole + 1,
    ProtocolRole,
    ServerRole,
    // "waiting", "measuring", "measured", "noAnswer" or "refused".
    DelayStateRole,
    DelayTextRole,
    ChoosableRole,
  };

  explicit ImportEntryList(QObject* parent = nullptr) : QAbstractListModel(parent) {}

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

  void replace(std::vector<ImportEntry> entries);
  const ImportEntry* at(int row) const;
  void setDelay(int row, ImportEntry::Delay delay, int delayMs = -1);

 private:
  std::vector<ImportEntry> _entries;
};

}  // namespace tesmir::pages
