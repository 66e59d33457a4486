// The desktop's clipboard (QGuiApplication::clipboard()).
#pragma once

#include "ui/clipboard.h"

namespace tesmir::ui {

class SystemClipboard : public Clipboard {
 public:
  QString text() const override;
  void setText(QString text) override;
};

}  // namespace tesmir::ui
