// The app's confirmation dialogs: this object holds the question on screen and its pending
// answer; DialogHost.qml draws it and reports the button pressed.
#pragma once

#include <QObject>
#include <QQmlEngine>
#include <memory>

#include "ui/dialogs.h"
#include "ui/one_shot.h"

namespace tesmir::app {

class DialogPresenter : public QObject, public ui::Dialogs {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("the app has one dialog presenter, reached through Shell")
  Q_PROPERTY(bool open READ open NOTIFY changed)
  Q_PROPERTY(QString title READ title NOTIFY changed)
  Q_PROPERTY(QString message READ message NOTIFY changed)
  Q_PROPERTY(QString confirmText READ confirmText NOTIFY changed)
  Q_PROPERTY(QString cancelText READ cancelText NOTIFY changed)
  Q_PROPERTY(QString icon READ icon NOTIFY changed)
  Q_PROPERTY(bool destructive READ destructive NOTIFY changed)

 public:
  explicit DialogPresenter(QObject* parent = nullptr) : QObject(parent) {}

  // A new question while one is open answers the open one with false first.
  QCoro::Task<bool> confirm(ui::ConfirmDialog dialog) override;
  // The view's answer: true for the confirm button, false for cancel, Escape or outside.
  Q_INVOKABLE void answer(bool confirmed);

  bool open() const { return _pending != nullptr; }
  QString title() const { return _dialog.title; }
  QString message() const { return _dialog.message; }
  QString confirmText() const { return _dialog.confirmText; }
  QString cancelText() const { return _dialog.cancelText; }
  QString icon() const { return _dialog.icon; }
  bool destructive() const { return _dialog.destructive; }

 signals:
  void changed();

 private:
  ui::ConfirmDialog _dialog;
  std::shared_ptr<ui::OneShot<bool>> _pending;
};

}  // namespace tesmir::app
