// The application shell's services as QML sees them: the root view (Main.qml) moves its pages
// when the navigator asks and draws the snack bar, dialog and sheet the presenters hold.
#pragma once

#include <QObject>
#include <QQmlEngine>
#include <memory>

#include "shell/dialog_presenter.h"
#include "shell/sheet_presenter.h"
#include "shell/snack_bar_presenter.h"
#include "shell/stack_navigator.h"
#include "ui/ui_services.h"

namespace tesmir::app {

class Shell : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON
  Q_PROPERTY(tesmir::app::StackNavigator* navigator READ navigator CONSTANT)
  Q_PROPERTY(tesmir::app::SnackBarPresenter* snackBars READ snackBars CONSTANT)
  Q_PROPERTY(tesmir::app::DialogPresenter* dialogs READ dialogs CONSTANT)
  Q_PROPERTY(tesmir::app::SheetPresenter* sheets READ sheets CONSTANT)
  // The screen the authentication gate shows ("auth_loading_screen", "login_screen", …).
  Q_PROPERTY(QString gateScreen READ gateScreen NOTIFY gateScreenChanged)

 public:
  // The one shell of the process, created on first use.
  static Shell& instance();
  // QML's singleton factory: the same instance, owned by C++.
  static Shell* create(QQmlEngine*, QJSEngine*);

  StackNavigator* navigator() const { return _navigator.get(); }
  SnackBarPresenter* snackBars() const { return _snackBars.get(); }
  DialogPresenter* dialogs() const { return _dialogs.get(); }
  SheetPresenter* sheets() const { return _sheets.get(); }

  QString gateScreen() const { return _gateScreen; }
  void setGateScreen(const QString& key) {
    if (_gateScreen == key) return;
    _gateScreen = key;
    emit gateScreenChanged();
  }

  // The UI services of the running program: these presenters plus the system clipboard,
  // browser, clock and the build's version.
  ui::UiServices services() const;

 signals:
  void gateScreenChanged();

 private:
  Shell();

  std::shared_ptr<StackNavigator> _navigator;
  std::shared_ptr<SnackBarPresenter> _snackBars;
  std::shared_ptr<DialogPresenter> _dialogs;
  std::shared_ptr<SheetPresenter> _sheets;
  QString _gateScreen;
};

}  // namespace tesmir::app
