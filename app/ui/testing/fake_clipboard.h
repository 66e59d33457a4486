// Clipboard double: a string in memory.
#pragma once

#include "ui/clipboard.h"

namespace tesmir::ui::testing {

class FakeClipboard : public Clipboard {
 public:
  QString text() const override { return content; }
  void setText(QString text) override {
    content = std::move(text);
    ++writes;
  }

  QString content;
  int writes = 0;
};

}  // namespace tesmir::ui::testing
