// The system clipboard's plain text.
#pragma once

#include <QString>

namespace tesmir::ui {

class Clipboard {
 public:
  virtual ~Clipboard() = default;
  virtual QString text() const = 0;
  virtual void setText(QString text) = 0;
};

}  // namespace tesmir::ui
