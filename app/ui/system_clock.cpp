#include "ui/system_clock.h"

#include <QTimer>

namespace tesmir::ui {
namespace {

class TimerTicker : public Ticker {
 public:
  explicit TimerTicker(std::function<void()> tick) {
    _timer.setInterval(1000);
    _timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&_timer, &QTimer::timeout, std::move(tick));
    _timer.start();
  }

 private:
  QTimer _timer;  // a tick may destroy this ticker: QTimer allows deletion from its own timeout
};

}  // namespace

QDateTime SystemClock::now() const { return QDateTime::currentDateTime(); }

std::unique_ptr<Ticker> SystemClock::everySecond(std::function<void()> tick) {
  return std::make_unique<TimerTicker>(std::move(tick));
}

}  // namespace tesmir::ui
