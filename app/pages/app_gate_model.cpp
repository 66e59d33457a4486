#include "pages/app_gate_model.h"

#include <QPointer>
#include <memory>

#include "backend/appwrite_config.h"
#include "services/auth_service.h"
#include "shell/route_table.h"
#include "shell/shell.h"

namespace tesmir::app {
namespace {

const QString kPagesRoot = QStringLiteral("qrc:/qt/qml/Tesmir/App/pages/");

// The service lives as long as the check does, even when the gate is gone first.
QCoro::Task<bool> checkWith(std::shared_ptr<AuthService> auth) {
  auto checking = auth->isAuthenticated();
  co_return co_await checking;
}

}  // namespace

AppGateModel::SessionCheck& AppGateModel::defaultSessionCheck() {
  static SessionCheck check = [] {
    return checkWith(std::make_shared<AuthService>(AppwriteConfig::shared().account()));
  };
  return check;
}

AppGateModel::AppGateModel(QObject* parent) : AppGateModel(defaultSessionCheck(), parent) {}

AppGateModel::AppGateModel(SessionCheck checkSession, QObject* parent)
    : QObject(parent), _checkSession(std::move(checkSession)) {
  Shell::instance().setGateScreen(screenKey());
  checkAuthentication();
}

QString AppGateModel::screenKey() const {
  switch (_screen) {
    case Screen::Loading:
      return QStringLiteral("auth_loading_screen");
    case Screen::Error:
      return QStringLiteral("auth_error_screen");
    case Screen::Home:
      return QStringLiteral("home_screen");
    case Screen::Login:
      return QStringLiteral("login_screen");
  }
  return {};
}

QUrl AppGateModel::screenUrl() const {
  switch (_screen) {
    case Screen::Loading:
      return QUrl(kPagesRoot + QStringLiteral("AuthLoadingScreen.qml"));
    case Screen::Error:
      return QUrl(kPagesRoot + QStringLiteral("AuthErrorScreen.qml"));
    case Screen::Home:
      return pageUrlOf(QStringLiteral("/home"));
    case Screen::Login:
      return pageUrlOf(QStringLiteral("/login"));
  }
  return {};
}

void AppGateModel::onAuthenticated() { show(Screen::Home); }

void AppGateModel::retry() { checkAuthentication(); }

void AppGateModel::checkAuthentication() {
  show(Screen::Loading);
  runCheck(++_generation);
}

QCoro::Task<void> AppGateModel::runCheck(int generation) {
  QPointer<AppGateModel> self(this);
  const SessionCheck check = _checkSession;
  Screen answer = Screen::Error;
  try {
    auto checking = check();
    answer = (co_await checking) ? Screen::Home : Screen::Login;
  } catch (...) {
    // Why the check failed is not shown; the error screen offers a retry.
  }
  if (!self || self->_generation != generation) co_return;
  show(answer);
}

void AppGateModel::show(Screen screen) {
  if (_screen == screen) return;
  _screen = screen;
  Shell::instance().setGateScreen(screenKey());
  emit screenChanged();
}

}  // namespace tesmir::app
