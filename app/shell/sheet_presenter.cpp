#include "shell/sheet_presenter.h"

namespace tesmir::app {

QCoro::Task<QVariant> SheetPresenter::show(QUrl component, QVariantMap properties,
                                           ui::SheetOptions options) {
  close();
  auto pending = std::make_shared<ui::OneShot<QVariant>>();
  _pending = pending;
  _component = std::move(component);
  _properties = std::move(properties);
  _options = options;
  emit changed();
  auto arrival = ui::OneShot<QVariant>::wait(pending);
  co_return co_await arrival;
}

void SheetPresenter::close(QVariant result) {
  auto pending = std::exchange(_pending, nullptr);
  if (!pending) return;
  emit changed();
  pending->complete(std::move(result));
}

}  // namespace tesmir::app
