// Test support: a D-Bus daemon of the test's own (session configuration), and a connection to it
// that owns logind's well-known name and sends its sleep signal.
#pragma once

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QProcess>
#include <QString>
#include <QUuid>
#include <vector>

namespace tesmir::desktop::testing {

class PrivateDbus {
 public:
  PrivateDbus() {
    _daemon.setProgram(QStringLiteral("dbus-daemon"));
    _daemon.setArguments({QStringLiteral("--session"), QStringLiteral("--nofork"),
                          QStringLiteral("--print-address=1")});
    _daemon.start();
    if (!_daemon.waitForStarted(5000)) return;
    while (!_daemon.canReadLine() && _daemon.waitForReadyRead(5000)) {
    }
    _address = QString::fromUtf8(_daemon.readLine()).trimmed();
  }
  ~PrivateDbus() {
    for (const QString& name : _connections) QDBusConnection::disconnectFromBus(name);
    _daemon.kill();
    _daemon.waitForFinished(5000);
  }
  PrivateDbus(const PrivateDbus&) = delete;
  PrivateDbus& operator=(const PrivateDbus&) = delete;

  // Empty when the daemon did not start.
  const QString& address() const { return _address; }

  // A new connection to the bus, closed with the bus.
  QDBusConnection connect() {
    const QString name = QStringLiteral("test-") + QUuid::createUuid().toString();
    _connections.push_back(name);
    return QDBusConnection::connectToBus(_address, name);
  }

  // Sends PrepareForSleep(`goingToSleep`) as logind does, from `sender`, and returns once the
  // daemon has taken it (a round trip on the same connection follows it).
  static bool sendPrepareForSleep(QDBusConnection& sender, bool goingToSleep) {
    QDBusMessage signal = QDBusMessage::createSignal(
        QStringLiteral("/org/freedesktop/login1"), QStringLiteral("org.freedesktop.login1.Manager"),
        QStringLiteral("PrepareForSleep"));
    signal << goingToSleep;
    if (!sender.send(signal)) return false;
    return sender.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.DBus")).value();
  }

  // A connection that owns logind's name.
  QDBusConnection logind() {
    QDBusConnection bus = connect();
    bus.registerService(QStringLiteral("org.freedesktop.login1"));
    return bus;
  }

 private:
  QProcess _daemon;
  QString _address;
  std::vector<QString> _connections;
};

}  // namespace tesmir::desktop::testing
