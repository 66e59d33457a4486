// The authentication gate: asks whether a session exists and names the screen to show for the
// answer (loading while it runs, home, login, or the error screen with a retry).
#pragma once

#include <qcoro/qcorotask.h>
#include <QObject>
#include <QQmlEngine>
#include <QUrl>
#include <QVariantMap>
#include <functional>

namespace tesmir::app {

class AppGateModel : public QObject {
  Q_OBJECT
  QML_ELEMENT
  // "auth_loading_screen", "auth_error_screen", "home_screen" or "login_screen".
  Q_PROPERTY(QString screenKey READ screenKey NOTIFY screenChanged)
  // The view of that screen and the properties it is created with.
  Q_PROPERTY(QUrl screenUrl READ screenUrl NOTIFY screenChanged)

 public:
  // Completes with whether a user is signed in; fails when that cannot be told.
  using SessionCheck = std::function<QCoro::Task<bool>()>;

  // The check the view's gate uses: AuthService on the backend client's account service.
  // Screen tests put a scripted check here.
  static SessionCheck& defaultSessionCheck();

  explicit AppGateModel(QObject* parent = nullptr);
  explicit AppGateModel(SessionCheck checkSession, QObject* parent = nullptr);

  QString screenKey() const;
  QUrl screenUrl() const;

  // The login screen's callback: home, without a second check.
  Q_INVOKABLE void onAuthenticated();
  // The error screen's button: a new check, with the loading screen meanwhile.
  Q_INVOKABLE void retry();

 signals:
  void screenChanged();

 private:
  enum class Screen { Loading, Error, Home, Login };

  void checkAuthentication();
  QCoro::Task<void> runCheck(int generation);
  void show(Screen screen);

  SessionCheck _checkSession;
  Screen _screen = Screen::Loading;
  int _generation = 0;  // the latest check; an older one's answer is dropped
};

}  // namespace tesmir::app
