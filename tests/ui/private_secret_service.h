#pragma once

// A Secret Service of the test's own: a private D-Bus session bus with gnome-keyring-daemon on
// it, its login keyring created and unlocked, in a temporary home. Programs started with
// environment() keep their secrets there, through the same library calls as on a desktop.

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>

#include <memory>

namespace tesmir::testing {

class PrivateSecretService {
 public:
  PrivateSecretService();
  ~PrivateSecretService();

  // The bus address, the temporary home and its XDG folders.
  QProcessEnvironment environment() const;
  const QString& busAddress() const { return _busAddress; }

 private:
  void _start();

  QTemporaryDir _home;
  QString _busAddress;
  std::unique_ptr<QProcess> _bus;
  std::unique_ptr<QProcess> _keyring;
};

}  // namespace tesmir::testing
