// The power notification's wake-ups (power_resume_notifications.h), which come on a thread of
// the system's, told on the UI thread.
#include "backend/debug_log.h"
#include "desktop/resume_watch.h"
#include "power_resume_notifications.h"

namespace tesmir::desktop {
namespace {

class PowerResumeWatch : public ResumeWatch {
  Q_OBJECT

 public:
  PowerResumeWatch() {
    std::string error;
    const bool watching = _notifications.start(
        [this] {
          QMetaObject::invokeMethod(this, [this] {
            logEvent("ResumeWatch", "Windows: resumed");
            emit resumed();
          });
        },
        &error);
    if (!watching) logEvent("ResumeWatch", "Not watching the wake-ups: " + error);
  }
  ~PowerResumeWatch() override { _notifications.stop(); }

 private:
  PowerResumeNotifications _notifications;
};

}  // namespace

// Windows has no test bus: `busAddress` is for logind's watch only.
std::unique_ptr<ResumeWatch> makeSystemResumeWatch(const QString& /*busAddress*/) {
  return std::make_unique<PowerResumeWatch>();
}

}  // namespace tesmir::desktop

#include "power_resume_watch.moc"
