#pragma once

// The import page: the user pastes or types a share link of any kind the link library reads,
// several links, a whole subscription or a subscription's https:// address, and makes one server
// the active configuration, or removes the active configuration from the application's memory.
// One server is imported at once; several are listed with a delay test each, and the user
// chooses. All connection work is done by the connection controller; the page collects the
// input, asks for confirmation, reports the result and closes itself with true after a
// successful import or removal.

#include <QtQml/qqmlregistration.h>
#include <QNetworkAccessManager>
#include <QObject>
#include <QString>

#include <deque>
#include <memory>

#include <qcoro/qcorotask.h>

#include "pages/import_entries.h"
#include "services/vpn_service.h"
#include "ui/ui_services.h"
#include "ui/view_states.h"

namespace tesmir::pages {

class ImportConfigModel : public QObject {
  Q_OBJECT
  QML_ELEMENT
  // The link field's text (the view writes it back as the user types).
  Q_PROPERTY(QString linkText READ linkText WRITE setLinkText NOTIFY linkTextChanged)
  Q_PROPERTY(bool importing READ importing NOTIFY importingChanged)
  Q_PROPERTY(bool removing READ removing NOTIFY removingChanged)
  // Everything below follows the controller and the two flags.
  Q_PROPERTY(bool hasConfig READ hasConfig NOTIFY viewChanged)
  Q_PROPERTY(bool connected READ connected NOTIFY viewChanged)
  Q_PROPERTY(bool transitional READ transitional NOTIFY viewChanged)
  Q_PROPERTY(bool busy READ busy NOTIFY viewChanged)
  Q_PROPERTY(bool canGoBack READ canGoBack NOTIFY viewChanged)
  Q_PROPERTY(bool canRemove READ canRemove NOTIFY viewChanged)
  Q_PROPERTY(QString configName READ configName NOTIFY viewChanged)
  Q_PROPERTY(QString configStatus READ configStatus NOTIFY viewChanged)
  // The view takes the hero's colour and symbol of it from the Theme.
  Q_PROPERTY(tesmir::ui::ViewState::Config config READ config NOTIFY viewChanged)
  Q_PROPERTY(QString heroTitle READ heroTitle NOTIFY viewChanged)
  Q_PROPERTY(QString heroSubtitle READ heroSubtitle NOTIFY viewChanged)
  Q_PROPERTY(QString sectionTitle READ sectionTitle NOTIFY viewChanged)
  Q_PROPERTY(QString importLabel READ importLabel NOTIFY viewChanged)
  // The servers of the last text that held several, to choose from (empty otherwise).
  Q_PROPERTY(QAbstractItemModel* entries READ entries CONSTANT)
  Q_PROPERTY(bool choosing READ choosing NOTIFY viewChanged)
  Q_PROPERTY(QString entriesTitle READ entriesTitle NOTIFY viewChanged)

 public:
  explicit ImportConfigModel(QObject* parent = nullptr);
  // `delayTestUrl`: what the delay tests ask for through each server.
  ImportConfigModel(ui::UiServices ui, VpnService* controller, QString delayTestUrl,
                    QObject* parent = nullptr);
  ~ImportConfigModel() override;

  QString linkText() const { return _linkText; }
  void setLinkText(const QString& text);
  bool importing() const { return _importing; }
  bool removing() const { return _removing; }

  bool hasConfig() const;
  bool connected() const;
  bool transitional() const;
  bool busy() const { return _importing || _removing || transitional(); }
  bool canGoBack() const { return !_importing && !_removing; }
  bool canRemove() const { return !transitional() && !_removing; }
  QString configName() const;
  QString configStatus() const;
  ui::ViewState::Config config() const;
  QString heroTitle() const;
  QString heroSubtitle() const;
  QString sectionTitle() const;
  QString importLabel() const;
  QAbstractItemModel* entries() { return &_entries; }
  const ImportEntryList& entryList() const { return _entries; }
  bool choosing() const { return _entries.rowCount() > 0; }
  QString entriesTitle() const;

  // At most this many delay tests run at once (each starts a core of its own).
  static constexpr int kParallelDelayTests = 3;

  Q_INVOKABLE void importLink();
  // Makes the listed server in `row` the active configuration.
  Q_INVOKABLE void chooseEntry(int row);
  Q_INVOKABLE void paste();
  Q_INVOKABLE void clearLink() { setLinkText(QString()); }
  Q_INVOKABLE void removeConfig();
  Q_INVOKABLE void goBack();

  // The tasks behind the actions, for tests that wait for their end.
  QCoro::Task<> _import();
  QCoro::Task<> _choose(int row);
  QCoro::Task<> _remove();

 signals:
  void linkTextChanged();
  void importingChanged();
  void removingChanged();
  void viewChanged();
  // The view puts the caret at the end of the link field and gives it the focus.
  void linkFieldFocusRequested();
  // The view takes the keyboard focus away from the link field.
  void focusReleased();

 private:
  void _setImporting(bool value);
  void _setRemoving(bool value);
  void _showError(const QString& message);
  void _showSuccess(const QString& message);
  QString _remarkOrUnnamed() const;
  // Hands one configuration to the controller; reports and closes the page on success.
  QCoro::Task<> _activate(QString configuration);
  // Lists several servers and starts their delay tests.
  void _list(std::vector<ImportEntry> entries);
  // One of the parallel delay testers: takes rows from the queue until it is empty, the list
  // is replaced or the page closes.
  QCoro::Task<> _testDelays(int generation);

  ui::UiServices _ui;
  VpnService* _vpn;
  QString _delayTestUrl;
  QString _linkText;
  bool _importing = false;
  bool _removing = false;
  ImportEntryList _entries;
  std::deque<int> _delayQueue;
  // A new list ends the testers of the one before it.
  int _listGeneration = 0;
  std::shared_ptr<QNetworkAccessManager> _network;
};

}  // namespace tesmir::pages
