#include "single_instance.h"

#include <QDir>
#include <QLocalSocket>
#include <QRegularExpression>
#include <QStandardPaths>

#include "eventlog/event_log.h"

namespace tesmir::runner {
namespace {

const QByteArray kActivate = QByteArrayLiteral("activate\n");
const QByteArray kDone = QByteArrayLiteral("done\n");

}  // namespace

QString SingleInstance::defaultKey() {
  const QString overridden = qEnvironmentVariable("TESMIR_INSTANCE_KEY");
  QString user = qEnvironmentVariable("USER", qEnvironmentVariable("USERNAME"));
  if (user.isEmpty()) user = QDir::home().dirName();
  QString key = overridden.isEmpty() ? QStringLiteral("tesmir_vpn-") + user : overridden;
  // The key names a file and a socket: keep it to plain characters.
  return key.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9_.-]")), QStringLiteral("_"));
}

QString SingleInstance::folder() {
  // The user's runtime folder (XDG_RUNTIME_DIR): only the user can write there. In the shared
  // temporary folder another user could take the names first and keep the program from starting.
  // Without one (Windows, a session without it), the user's own cache folder.
  if (!qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (!runtime.isEmpty()) return runtime;
  }
  return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
}

QString SingleInstance::socketName(const QString& key) { return folder() + QLatin1Char('/') + key; }

SingleInstance::SingleInstance(QString key, QObject* parent)
    : QObject(parent), _key(std::move(key)), _socketName(socketName(_key)) {
  connect(&_server, &QLocalServer::newConnection, this, &SingleInstance::answer);
}

SingleInstance::~SingleInstance() { _server.close(); }

bool SingleInstance::claim() {
  QDir().mkpath(folder());
  _lock = std::make_unique<QLockFile>(folder() + QLatin1Char('/') + _key + QStringLiteral(".lock"));
  // A lock left by a process that died is taken over (QLockFile checks its process id).
  if (!_lock->tryLock(0)) {
    _lock.reset();
    return false;
  }
  // Holding the lock, a socket left behind by a crashed first start is ours to replace.
  QLocalServer::removeServer(_socketName);
  _server.setSocketOptions(QLocalServer::UserAccessOption);
  if (!_server.listen(_socketName)) {
    tesmir::eventlog::logEvent(
        "Host", "cannot listen for later starts: " + _server.errorString().toStdString());
  }
  return true;
}

bool SingleInstance::activateRunning(int timeoutMs) {
  QLocalSocket socket;
  socket.connectToServer(_socketName);
  if (!socket.waitForConnected(timeoutMs)) return false;
  socket.write(kActivate);
  if (!socket.waitForBytesWritten(timeoutMs)) return false;
  while (!socket.canReadLine()) {
    if (!socket.waitForReadyRead(timeoutMs)) return false;
  }
  return socket.readLine() == kDone;
}

void SingleInstance::answer() {
  while (QLocalSocket* socket = _server.nextPendingConnection()) {
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
      if (!socket->canReadLine()) {
        // Nothing but the one short request is accepted.
        if (socket->bytesAvailable() > kActivate.size()) socket->abort();
        return;
      }
      if (socket->readLine() == kActivate) {
        emit activationRequested();
        socket->write(kDone);
        socket->flush();
      }
      socket->disconnectFromServer();
    });
  }
}

}  // namespace tesmir::runner
