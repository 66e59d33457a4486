#pragma once

// The import page: the user pastes or types a VLESS share link and makes it the active
// configuration, or removes the active configuration from the application's memory. All work is
// done by the connection controller; the page collects the input, asks for confirmation, reports
// the result and closes itself with true after a successful import or removal.

#include <QtQml/qqmlregistration.h>
#include <QColor>
#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include "services/vpn_service.h"
#include "ui/ui_services.h"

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
  Q_PROPERTY(QString heroIcon READ heroIcon NOTIFY viewChanged)
  Q_PROPERTY(QColor heroColor READ heroColor NOTIFY viewChanged)
  Q_PROPERTY(QString heroTitle READ heroTitle NOTIFY viewChanged)
  Q_PROPERTY(QString heroSubtitle READ heroSubtitle NOTIFY viewChanged)
  Q_PROPERTY(QString sectionTitle READ sectionTitle NOTIFY viewChanged)
  Q_PROPERTY(QString importLabel READ importLabel NOTIFY viewChanged)
  Q_PROPERTY(QColor statusDotColor READ statusDotColor NOTIFY viewChanged)

 public:
  explicit ImportConfigModel(QObject* parent = nullptr);
  ImportConfigModel(ui::UiServices ui, VpnService* controller, QObject* parent = nullptr);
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
  QString heroIcon() const;
  QColor heroColor() const;
  QString heroTitle() const;
  QString heroSubtitle() const;
  QString sectionTitle() const;
  QString importLabel() const;
  QColor statusDotColor() const;

  Q_INVOKABLE void importLink();
  Q_INVOKABLE void paste();
  Q_INVOKABLE void clearLink() { setLinkText(QString()); }
  Q_INVOKABLE void removeConfig();
  Q_INVOKABLE void goBack();

  // The tasks behind the actions, for tests that wait for their end.
  QCoro::Task<> _import();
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

  ui::UiServices _ui;
  VpnService* _vpn;
  QString _linkText;
  bool _importing = false;
  bool _removing = false;
};

}  // namespace tesmir::pages
