// Modal sheets that slide up from the bottom of the window over a dimmed page.
#pragma once

#include <qcoro/qcorotask.h>
#include <QUrl>
#include <QVariant>
#include <QVariantMap>

namespace tesmir::ui {

struct SheetOptions {
  double backdropOpacity = 0.54;  // black over the page behind
  // 0: the sheet is as tall as its content. Otherwise a fraction of the window's height the
  // sheet opens at; with `draggable`, the user drags it between the min and max fractions.
  double initialFraction = 0;
  double minFraction = 0;
  double maxFraction = 0;
  bool draggable = false;
};

class BottomSheets {
 public:
  virtual ~BottomSheets() = default;
  // Shows `component` (a QML file whose root is an Item) with `properties` set on it, and
  // completes with the value the sheet closes with: the root may declare
  // `signal finished(var result)`; emitting it closes the sheet with that result. A dismissed
  // sheet (backdrop click, Escape, close()) completes with an invalid QVariant.
  virtual QCoro::Task<QVariant> show(QUrl component, QVariantMap properties,
                                     SheetOptions options) = 0;
  QCoro::Task<QVariant> show(QUrl component, QVariantMap properties = {}) {
    return show(std::move(component), std::move(properties), SheetOptions{});
  }
  // Closes the sheet on screen (if any) with `result`.
  virtual void close(QVariant result = {}) = 0;
};

}  // namespace tesmir::ui
