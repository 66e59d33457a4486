// The app's snack bars: this object holds the bar on screen and its timer; SnackBarHost.qml
// draws it.
#pragma once

#include <QObject>
#include <QQmlEngine>
#include <QTimer>

#include "ui/snack_bars.h"

namespace tesmir::app {

class SnackBarPresenter : public QObject, public ui::SnackBars {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("the app has one snack bar presenter, reached through Shell")
  Q_PROPERTY(bool shown READ shown NOTIFY changed)
  // Counts the bars shown, so the view can replay its entry animation for each new one.
  Q_PROPERTY(int serial READ serial NOTIFY changed)
  Q_PROPERTY(QString text READ text NOTIFY changed)
  // The Theme gives the bar's colours of its kind.
  Q_PROPERTY(tesmir::ui::ViewState::Message kind READ kind NOTIFY changed)
  Q_PROPERTY(QString icon READ icon NOTIFY changed)
  Q_PROPERTY(bool floating READ floating NOTIFY changed)
  Q_PROPERTY(bool centred READ centred NOTIFY changed)
  Q_PROPERTY(QString fontFamily READ fontFamily NOTIFY changed)
  Q_PROPERTY(QString actionText READ actionText NOTIFY changed)

 public:
  explicit SnackBarPresenter(QObject* parent = nullptr);

  void show(ui::SnackBar bar) override;
  void hide() override;
  // The bar's action button.
  Q_INVOKABLE void pressAction() { hide(); }

  bool shown() const { return _shown; }
  int serial() const { return _serial; }
  QString text() const { return _bar.text; }
  ui::ViewState::Message kind() const { return _bar.kind; }
  QString icon() const { return _bar.icon; }
  bool floating() const { return _bar.floating; }
  bool centred() const { return _bar.centred; }
  QString fontFamily() const { return _bar.fontFamily; }
  QString actionText() const { return _bar.actionText; }

 signals:
  void changed();

 private:
  ui::SnackBar _bar;
  bool _shown = false;
  int _serial = 0;
  QTimer _timer;
};

}  // namespace tesmir::app
