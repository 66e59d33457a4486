// Navigator double: records every call; the test completes a push with the page's result.
#pragma once

#include <QString>
#include <QVariantMap>
#include <memory>
#include <vector>

#include "ui/navigator.h"
#include "ui/one_shot.h"

namespace tesmir::ui::testing {

class RecordingNavigator : public Navigator {
 public:
  struct Push {
    QString route;
    QVariantMap arguments;
    std::shared_ptr<OneShot<QVariant>> result;
  };

  QCoro::Task<QVariant> push(QString route, QVariantMap arguments = {}) override;
  void pop(QVariant result = {}) override;
  bool canPop() const override { return poppable; }
  void replaceAll(QString route) override;

  // Completes the push at `index` (default: the latest) as if its page popped with `result`.
  void completePush(QVariant result, int index = -1);

  std::vector<Push> pushes;
  std::vector<QVariant> pops;         // results of pop() calls, in order
  std::vector<QString> replacements;  // routes given to replaceAll(), in order
  bool poppable = true;               // what canPop() answers
};

}  // namespace tesmir::ui::testing
