// BottomSheets double: records every sheet shown; the test closes it with a result.
#pragma once

#include <memory>
#include <vector>

#include "ui/bottom_sheets.h"
#include "ui/one_shot.h"

namespace tesmir::ui::testing {

class RecordingBottomSheets : public BottomSheets {
 public:
  struct Sheet {
    QUrl component;
    QVariantMap properties;
    SheetOptions options;
    std::shared_ptr<OneShot<QVariant>> result;
  };
  using BottomSheets::show;

  QCoro::Task<QVariant> show(QUrl component, QVariantMap properties,
                             SheetOptions options) override {
    auto result = std::make_shared<OneShot<QVariant>>();
    shown.push_back({component, properties, options, result});
    auto arrival = OneShot<QVariant>::wait(result);
    co_return co_await arrival;
  }
  // Closes the latest sheet, as the sheet itself or the page model would.
  void close(QVariant result = {}) override {
    ++closes;
    if (!shown.empty()) shown.back().result->complete(std::move(result));
  }
  bool isOpen() const { return !shown.empty() && !shown.back().result->isDone(); }

  std::vector<Sheet> shown;
  int closes = 0;
};

}  // namespace tesmir::ui::testing
