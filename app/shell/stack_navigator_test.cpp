// The navigator's stack of routes and the results its pushes complete with.
#include "shell/stack_navigator.h"

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QFile>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QSignalSpy>
#include <list>

#include "shell/route_table.h"
#include "ui/testing/core_application.h"

namespace tesmir::app {
namespace {

TESMIR_CORE_APPLICATION_FOR_TESTS();

// The tests expect each push to resume as soon as pop, replaceAll or a failed route completes it,
// so results fills in completion order without an event loop.
class StackNavigatorTest : public ::testing::Test {
 protected:
  // Starts a push and keeps its result once it arrives.
  void startPush(const QString& route, QVariantMap arguments = {}) {
    // The route and arguments are copied into the closure, so the caller's temporaries may die
    // while the push is suspended.
    auto body = [this, route, arguments]() -> QCoro::Task<void> {
      auto pushed = navigator.push(route, arguments);
      results.push_back(co_await pushed);
    };
    // A std::list keeps each closure at a fixed address as more are added; the coroutine started
    // from it reads its captures through that closure, so a reallocating vector would leave them
    // dangling.
    _bodies.push_back(body);
    _tasks.push_back(_bodies.back()());
  }

  StackNavigator navigator;
  std::vector<QVariant> results;

 private:
  std::list<std::function<QCoro::Task<void>()>> _bodies;  // closures outlive their coroutines
  std::vector<QCoro::Task<void>> _tasks;
};

// Two pushes give three entries with "/" at the bottom; popping completes the top first, so
// results[0] is the import push's "imported" and results[1] the plans push's empty value.
TEST_F(StackNavigatorTest, PoppedPageGivesItsResultAndBackGivesNothing) {
  QSignalSpy pushes(&navigator, &StackNavigator::pushRequested);
  QSignalSpy pops(&navigator, &StackNavigator::popRequested);
  EXPECT_FALSE(navigator.canPop());

  startPush(QStringLiteral("/plans"),
            {{QStringLiteral("renewalSubscriptionId"), QStringLiteral("s-1")}});
  startPush(QStringLiteral("/import"));
  EXPECT_EQ(navigator.routes(), (QStringList{"/", "/plans", "/import"}));
  ASSERT_EQ(pushes.size(), 2);
  // Argument 1 of pushRequested is the properties map; it carries routeArguments only because the
  // arguments were not empty.
  const QVariantMap planProperties = pushes.at(0).at(1).toMap();
  EXPECT_EQ(planProperties.value(QStringLiteral("routeArguments"))
                .toMap()
                .value(QStringLiteral("renewalSubscriptionId")),
            QStringLiteral("s-1"));
  EXPECT_FALSE(pushes.at(1).at(1).toMap().contains(QStringLiteral("routeArguments")));

  navigator.pop(QStringLiteral("imported"));
  navigator.pop();
  ASSERT_EQ(results.size(), 2u);
  EXPECT_EQ(results[0], QStringLiteral("imported"));
  EXPECT_FALSE(results[1].isValid());
  EXPECT_EQ(pops.size(), 2);

  // With one entry left canPop is false, so pop emits nothing and its value is dropped.
  navigator.pop(QStringLiteral("ignored"));  // the first page stays
  EXPECT_EQ(pops.size(), 2);
  EXPECT_EQ(navigator.routes(), QStringList{"/"});
}

TEST_F(StackNavigatorTest, ReplaceAllEndsEveryWaitingPushWithNothing) {
  QSignalSpy replacements(&navigator, &StackNavigator::replaceAllRequested);
  startPush(QStringLiteral("/profile"));
  startPush(QStringLiteral("/about"));
  // endAll completes the removed results top first, so results[0] belongs to "/about" and
  // results[1] to "/profile"; both are invalid.
  navigator.replaceAll(QStringLiteral("/login"));
  ASSERT_EQ(results.size(), 2u);
  EXPECT_FALSE(results[0].isValid());
  EXPECT_FALSE(results[1].isValid());
  EXPECT_EQ(navigator.routes(), QStringList{"/login"});
  EXPECT_FALSE(navigator.canPop());
  EXPECT_EQ(replacements.size(), 1);
}

TEST_F(StackNavigatorTest, UnknownRouteShowsNothingAndCompletesAtOnce) {
  QSignalSpy pushes(&navigator, &StackNavigator::pushRequested);
  // describe rejects the route, so the push returns before any entry is added or any signal is
  // emitted.
  startPush(QStringLiteral("/nowhere"));
  EXPECT_EQ(pushes.size(), 0);
  ASSERT_EQ(results.size(), 1u);
  EXPECT_FALSE(results[0].isValid());
  EXPECT_EQ(navigator.routes(), QStringList{"/"});
}

TEST_F(StackNavigatorTest, SignInOnTheLoginRouteReplacesEverythingWithHome) {
  QQmlEngine engine;
  QQmlComponent component(&engine);
  // An object with only an authenticated() signal is enough, since pageCreated looks the signal up
  // by name.
  component.setData("import QtQml\nQtObject { signal authenticated() }", QUrl());
  std::unique_ptr<QObject> loginScreen(component.create());
  ASSERT_NE(loginScreen, nullptr) << component.errorString().toStdString();

  // pageCreated wires the page only while the login route is on top, so the stack must be replaced
  // first.
  navigator.replaceAll(QStringLiteral("/login"));
  navigator.pageCreated(loginScreen.get());
  // On the same thread the signal calls showHomeAfterSignIn at once, which replaces the whole
  // stack with home.
  QMetaObject::invokeMethod(loginScreen.get(), "authenticated");
  EXPECT_EQ(navigator.routes(), QStringList{"/home"});
}

TEST(RouteTableTest, EveryRouteOpensItsOwnPage) {
  // Each route must map to a URL whose path ends in its page file and which exists as a Qt
  // resource (":" plus the path); a route not in the table gives an invalid URL.
  const std::pair<const char*, const char*> routes[] = {
      {ui::routes::kLogin, "pages/LoginScreen.qml"},
      {ui::routes::kHome, "pages/HomeScreen.qml"},
      {ui::routes::kProfile, "pages/ProfilePage.qml"},
      {ui::routes::kAbout, "pages/AboutPage.qml"},
      {ui::routes::kImport, "pages/ImportConfigPage.qml"},
      {ui::routes::kPlans, "pages/SubscriptionPlansPage.qml"},
      {ui::routes::kConfigs, "pages/VpnConfigsPage.qml"},
      {ui::routes::kSettings, "pages/SettingsPage.qml"},
      {"/register", "pages/RegisterScreen.qml"},
      {"/forgot-password", "pages/ForgotPasswordPage.qml"},
  };
  for (const auto& [route, view] : routes) {
    const QUrl url = pageUrlOf(QString::fromLatin1(route));
    EXPECT_TRUE(url.path().endsWith(QLatin1Char('/') + QString::fromLatin1(view)))
        << route << " -> " << url.toString().toStdString();
    EXPECT_TRUE(QFile::exists(QLatin1Char(':') + url.path())) << route;
  }
  EXPECT_FALSE(pageUrlOf(QStringLiteral("/no-such-page")).isValid());
}

}  // namespace
}  // namespace tesmir::app
