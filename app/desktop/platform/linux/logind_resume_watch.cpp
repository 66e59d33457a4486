// logind announces a sleep with PrepareForSleep(true) and the wake-up with PrepareForSleep(false)
// on its manager object. Only a signal whose sender owns logind's well-known name counts: any
// program on the system bus could send one with the same path and interface.
#include <QDBusConnection>
#include <QDBusError>
#include <QUuid>

#include "backend/debug_log.h"
#include "desktop/resume_watch.h"

namespace tesmir::desktop {
namespace {

const QString kService = QStringLiteral("org.freedesktop.login1");
const QString kPath = QStringLiteral("/org/freedesktop/login1");
const QString kInterface = QStringLiteral("org.freedesktop.login1.Manager");
const QString kSignal = QStringLiteral("PrepareForSleep");

class LogindResumeWatch : public ResumeWatch {
  Q_OBJECT

 public:
  explicit LogindResumeWatch(QDBusConnection bus) : _bus(std::move(bus)) {
    if (!_bus.isConnected() ||
        !_bus.connect(kService, kPath, kInterface, kSignal, this, SLOT(onPrepareForSleep(bool)))) {
      logEvent("ResumeWatch",
               QStringLiteral("Not watching logind's sleep signal: ") + _bus.lastError().message());
    }
  }
  ~LogindResumeWatch() override {
    _bus.disconnect(kService, kPath, kInterface, kSignal, this, SLOT(onPrepareForSleep(bool)));
    if (_ownConnection) QDBusConnection::disconnectFromBus(_bus.name());
  }

  // The watch opened this connection itself (a bus given by address) and closes it.
  void ownConnection() { _ownConnection = true; }

 private slots:
  void onPrepareForSleep(bool goingToSleep) {
    logEvent("ResumeWatch", goingToSleep ? "logind: going to sleep" : "logind: resumed");
    if (!goingToSleep) emit resumed();
  }

 private:
  QDBusConnection _bus;
  bool _ownConnection = false;
};

}  // namespace

std::unique_ptr<ResumeWatch> makeSystemResumeWatch(const QString& busAddress) {
  if (busAddress.isEmpty()) {
    return std::make_unique<LogindResumeWatch>(QDBusConnection::systemBus());
  }
  const QString name = QStringLiteral("tesmir-resume-") + QUuid::createUuid().toString();
  auto watch = std::make_unique<LogindResumeWatch>(QDBusConnection::connectToBus(busAddress, name));
  watch->ownConnection();
  return watch;
}

}  // namespace tesmir::desktop

#include "logind_resume_watch.moc"
