#include "shell/route_table.h"

#include <QHash>

namespace tesmir::app {
namespace {

const QString kModuleRoot = QStringLiteral(":/qt/qml/Tesmir/App/");

const QHash<QString, QString>& viewsByRoute() {
  static const QHash<QString, QString> views{
      {QStringLiteral("/login"), QStringLiteral("pages/LoginScreen.qml")},
      {QStringLiteral("/home"), QStringLiteral("pages/HomeScreen.qml")},
      {QStringLiteral("/profile"), QStringLiteral("pages/ProfilePage.qml")},
      {QStringLiteral("/about"), QStringLiteral("pages/AboutPage.qml")},
      {QStringLiteral("/import"), QStringLiteral("pages/ImportConfigPage.qml")},
      {QStringLiteral("/settings"), QStringLiteral("pages/SettingsPage.qml")},
      {QStringLiteral("/plans"), QStringLiteral("pages/SubscriptionPlansPage.qml")},
      {QStringLiteral("/configs"), QStringLiteral("pages/VpnConfigsPage.qml")},
      // Pushed over the sign-in screen.
      {QStringLiteral("/register"), QStringLiteral("pages/RegisterScreen.qml")},
      {QStringLiteral("/forgot-password"), QStringLiteral("pages/ForgotPasswordPage.qml")},
  };
  return views;
}

}  // namespace

QUrl pageUrlOf(const QString& route) {
  const auto view = viewsByRoute().constFind(route);
  if (view == viewsByRoute().constEnd()) return {};
  return QUrl(QStringLiteral("qrc") + kModuleRoot + *view);
}

}  // namespace tesmir::app
