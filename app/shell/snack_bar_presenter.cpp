/*
 * Holds one snack bar at a time: show replaces any current bar, and a single-shot timer ends it
 * through hide.
 */
#include "shell/snack_bar_presenter.h"

namespace tesmir::app {

SnackBarPresenter::SnackBarPresenter(QObject* parent) : QObject(parent) {
  _timer.setSingleShot(true);
  connect(&_timer, &QTimer::timeout, this, &SnackBarPresenter::hide);
}

void SnackBarPresenter::show(ui::SnackBar bar) {
  _timer.stop();
  _bar = std::move(bar);
  _shown = true;
  ++_serial;
  // A duration of zero or less leaves the bar up until hide is called.
  if (_bar.durationMs > 0) _timer.start(_bar.durationMs);
  emit changed();
}

void SnackBarPresenter::hide() {
  _timer.stop();
  if (!_shown) return;
  _shown = false;
  emit changed();
}

}  // namespace tesmir::app
