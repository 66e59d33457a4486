/*
 * Gives a test its own Secret Service, stopped again when the object goes. The constructor runs
 * _start, which launches dbus-daemon and reads the bus address it prints. It then starts
 * gnome-keyring-daemon with environment(), so the daemon joins that bus and lives under the
 * temporary XDG folders, and feeds it the keyring password on standard input. Finally it polls the
 * bus until the Secret Service name is registered. Any failure throws after stopping what already
 * started. The destructor stops the keyring before the bus it uses.
 */
#include "private_secret_service.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QThread>

#include <stdexcept>

namespace tesmir::testing {

namespace {

// Asks politely, then kills after 5 s. A null or already stopped process is a no-op, so this also
// works on a half-started service.
void stopProcess(QProcess* process) {
  if (process == nullptr || process->state() == QProcess::NotRunning) return;
  process->terminate();
  if (!process->waitForFinished(5000)) {
    process->kill();
    process->waitForFinished(2000);
  }
}

}  // namespace

// A constructor that throws never runs its destructor, so whatever _start already launched is
// stopped here before rethrowing.
PrivateSecretService::PrivateSecretService() {
  try {
    _start();
  } catch (...) {
    stopProcess(_keyring.get());
    stopProcess(_bus.get());
    throw;
  }
}

void PrivateSecretService::_start() {
  if (!_home.isValid()) throw std::runtime_error("no temporary directory");
  QDir home(_home.path());
  home.mkpath(QStringLiteral("data"));
  home.mkpath(QStringLiteral("config"));
  home.mkpath(QStringLiteral("run"));
  // The XDG base directory rules ask for a runtime directory only its owner can use.
  QFile::setPermissions(home.filePath(QStringLiteral("run")),
                        QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

  _bus = std::make_unique<QProcess>();
  // --nofork keeps the daemon a child that QProcess can stop. --print-address=1 writes the bus
  // address to standard output, read just below.
  _bus->start(QStringLiteral("dbus-daemon"),
              {QStringLiteral("--session"), QStringLiteral("--nofork"),
               QStringLiteral("--print-address=1"), QStringLiteral("--nopidfile")});
  if (!_bus->waitForStarted(5000)) throw std::runtime_error("dbus-daemon did not start");
  // One 10 s deadline covers both reading the address and waiting for the Secret Service.
  QDeadlineTimer deadline(10000);
  while (!_bus->canReadLine() && !deadline.hasExpired()) _bus->waitForReadyRead(200);
  _busAddress = QString::fromUtf8(_bus->readLine()).trimmed();
  if (_busAddress.isEmpty()) throw std::runtime_error("dbus-daemon gave no address");

  // --unlock reads the password on standard input and creates the login keyring with it.
  _keyring = std::make_unique<QProcess>();
  // environment() includes _busAddress, so the keyring can only be started after the address was
  // read.
  _keyring->setProcessEnvironment(environment());
  // Forwarding the daemon's error output makes its complaints show in the test log.
  _keyring->setProcessChannelMode(QProcess::ForwardedErrorChannel);
  _keyring->start(QStringLiteral("gnome-keyring-daemon"),
                  {QStringLiteral("--foreground"), QStringLiteral("--unlock"),
                   QStringLiteral("--components=secrets")});
  if (!_keyring->waitForStarted(5000)) {
    throw std::runtime_error("gnome-keyring-daemon did not start");
  }
  _keyring->write("test-keyring-password");
  _keyring->waitForBytesWritten(5000);
  // Closing standard input ends the password, so the daemon can go on.
  _keyring->closeWriteChannel();

  // Ready once the Secret Service has its name on the bus.
  const QString connectionName = QStringLiteral("secret-service-probe-") + _busAddress;
  {
    QDBusConnection bus = QDBusConnection::connectToBus(_busAddress, connectionName);
    while (!bus.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.secrets")) &&
           !deadline.hasExpired()) {
      QThread::msleep(50);
    }
  }
  // The named connection is dropped only after the local QDBusConnection has gone out of scope.
  QDBusConnection::disconnectFromBus(connectionName);
  if (deadline.hasExpired()) throw std::runtime_error("no Secret Service on the private bus");
}

// The keyring is stopped first while its bus still exists.
PrivateSecretService::~PrivateSecretService() {
  stopProcess(_keyring.get());
  stopProcess(_bus.get());
}

QProcessEnvironment PrivateSecretService::environment() const {
  // Starts from the system environment so PATH and the rest stay; only the bus, the home and the
  // XDG folders are replaced.
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  const QDir home(_home.path());
  environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), _busAddress);
  environment.insert(QStringLiteral("HOME"), home.path());
  environment.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
  environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
  environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.filePath(QStringLiteral("run")));
  // No desktop: the keychain library takes the Secret Service.
  environment.remove(QStringLiteral("XDG_CURRENT_DESKTOP"));
  environment.remove(QStringLiteral("DESKTOP_SESSION"));
  environment.remove(QStringLiteral("KDE_FULL_SESSION"));
  return environment;
}

}  // namespace tesmir::testing
