// Moving between pages by named route, with a pushed page's result awaitable.
#pragma once

#include <qcoro/qcorotask.h>
#include <QString>
#include <QVariant>
#include <QVariantMap>

namespace tesmir::ui {

// Routes of the app. "/login", "/home", "/profile" and "/about" are whole screens;
// "/import", "/plans" and "/configs" are pages pushed over one and may pop with a result.
// Each route shows the view of the same name in the Tesmir.App module (route_table.cpp):
//   "/login" pages/LoginScreen.qml        "/home" pages/HomeScreen.qml
//   "/profile" pages/ProfilePage.qml      "/about" pages/AboutPage.qml
//   "/import" pages/ImportConfigPage.qml  "/plans" pages/SubscriptionPlansPage.qml
//   "/configs" pages/VpnConfigsPage.qml   "/settings" pages/SettingsPage.qml
// Pages are created anew on every navigation.
//
// LoginScreen.qml tells whoever shows it that the user has signed in with its root item's
// `signal authenticated()`: the gate (which shows it in place) switches to home, and on the
// "/login" route the navigator answers with replaceAll("/home").
namespace routes {
inline constexpr const char* kLogin = "/login";
inline constexpr const char* kHome = "/home";
inline constexpr const char* kProfile = "/profile";
inline constexpr const char* kAbout = "/about";
inline constexpr const char* kImport = "/import";
inline constexpr const char* kPlans = "/plans";
inline constexpr const char* kConfigs = "/configs";
inline constexpr const char* kSettings = "/settings";
}  // namespace routes

class Navigator {
 public:
  virtual ~Navigator() = default;

  // Shows the route's page on top and completes with the value that page pops with, or with an
  // invalid QVariant when the user goes back (or the page is removed by replaceAll).
  // `arguments` reach the page's root item as its `routeArguments` property (a `var`), when it
  // declares one: `property var routeArguments: ({})`; the view hands them to its page model.
  virtual QCoro::Task<QVariant> push(QString route, QVariantMap arguments = {}) = 0;
  // Removes the top page; its push completes with `result`. Does nothing on the last page.
  virtual void pop(QVariant result = {}) = 0;
  // True when there is a page below the top one to go back to.
  virtual bool canPop() const = 0;
  // Replaces the whole stack with the route's page (pending pushes complete with nothing).
  virtual void replaceAll(QString route) = 0;
};

}  // namespace tesmir::ui
