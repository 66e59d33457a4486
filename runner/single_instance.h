// One running program per user. The first start owns the instance (a lock file in the user's
// runtime folder) and listens on a local socket there that only this user can reach; a later
// start asks it to bring its window to the front and ends.
#pragma once

#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <QString>
#include <memory>

namespace tesmir::runner {

class SingleInstance : public QObject {
  Q_OBJECT

 public:
  // "tesmir_vpn-<user>"; the environment variable TESMIR_INSTANCE_KEY replaces it (tests).
  static QString defaultKey();
  // Where the lock file and the socket are: the user's runtime folder.
  static QString folder();
  // The full name of the socket for `key`, in folder().
  static QString socketName(const QString& key);

  explicit SingleInstance(QString key, QObject* parent = nullptr);
  ~SingleInstance() override;

  // True when this process is the first with this key; it then answers later starts.
  bool claim();
  // From a later start: asks the first to bring its window to the front. True once it answered.
  bool activateRunning(int timeoutMs = 3000);

 signals:
  // A later start asked for the window.
  void activationRequested();

 private:
  void answer();

  QString _key;
  // The socket's full path inside folder().
  QString _socketName;
  std::unique_ptr<QLockFile> _lock;
  QLocalServer _server;
};

}  // namespace tesmir::runner
