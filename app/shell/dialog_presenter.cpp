#include "shell/dialog_presenter.h"

namespace tesmir::app {

QCoro::Task<bool> DialogPresenter::confirm(ui::ConfirmDialog dialog) {
  answer(false);
  auto pending = std::make_shared<ui::OneShot<bool>>();
  _pending = pending;
  _dialog = std::move(dialog);
  emit changed();
  auto arrival = ui::OneShot<bool>::wait(pending);
  co_return co_await arrival;
}

void DialogPresenter::answer(bool confirmed) {
  auto pending = std::exchange(_pending, nullptr);
  if (!pending) return;
  emit changed();
  pending->complete(confirmed);
}

}  // namespace tesmir::app
