// The app's bottom sheets: this object holds the sheet on screen and its pending result;
// SheetHost.qml loads the sheet's component and reports how it closed.
#pragma once

#include <QObject>
#include <QQmlEngine>
#include <QUrl>
#include <memory>

#include "ui/bottom_sheets.h"
#include "ui/one_shot.h"

namespace tesmir::app {

class SheetPresenter : public QObject, public ui::BottomSheets {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("the app has one sheet presenter, reached through Shell")
  Q_PROPERTY(bool open READ open NOTIFY changed)
  Q_PROPERTY(QUrl component READ component NOTIFY changed)
  Q_PROPERTY(QVariantMap properties READ properties NOTIFY changed)
  Q_PROPERTY(double backdropOpacity READ backdropOpacity NOTIFY changed)
  Q_PROPERTY(double initialFraction READ initialFraction NOTIFY changed)
  Q_PROPERTY(double minFraction READ minFraction NOTIFY changed)
  Q_PROPERTY(double maxFraction READ maxFraction NOTIFY changed)
  Q_PROPERTY(bool draggable READ draggable NOTIFY changed)

 public:
  explicit SheetPresenter(QObject* parent = nullptr) : QObject(parent) {}

  using ui::BottomSheets::show;
  // A new sheet while one is open dismisses the open one first.
  QCoro::Task<QVariant> show(QUrl component, QVariantMap properties,
                             ui::SheetOptions options) override;
  Q_INVOKABLE void close(QVariant result = {}) override;

  bool open() const { return _pending != nullptr; }
  QUrl component() const { return _component; }
  QVariantMap properties() const { return _properties; }
  double backdropOpacity() const { return _options.backdropOpacity; }
  double initialFraction() const { return _options.initialFraction; }
  double minFraction() const { return _options.minFraction; }
  double maxFraction() const { return _options.maxFraction; }
  bool draggable() const { return _options.draggable; }

 signals:
  void changed();

 private:
  QUrl _component;
  QVariantMap _properties;
  ui::SheetOptions _options;
  std::shared_ptr<ui::OneShot<QVariant>> _pending;
};

}  // namespace tesmir::app
