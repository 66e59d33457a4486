// Modal questions with two buttons.
#pragma once

#include <qcoro/qcorotask.h>
#include <QString>

namespace tesmir::ui {

struct ConfirmDialog {
  QString title;
  QString message;
  QString confirmText;
  QString cancelText;
  QString icon;         // Material icon ligature name beside the title; empty: none
  bool destructive = false;  // the confirm button undoes something: drawn in red, not primary
};

class Dialogs {
 public:
  virtual ~Dialogs() = default;
  // True only when the user pressed the confirm button; cancel, Escape and a click outside
  // answer false.
  virtual QCoro::Task<bool> confirm(ConfirmDialog dialog) = 0;
};

}  // namespace tesmir::ui
