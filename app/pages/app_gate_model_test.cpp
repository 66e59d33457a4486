// The gate's choice of screen for each answer of the session check.
#include "pages/app_gate_model.h"

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QSignalSpy>

#include "pages/testing/scripted_session_check.h"
#include "ui/testing/core_application.h"
#include "ui/testing/ended_object_watch.h"

namespace tesmir::app {
namespace {

TESMIR_CORE_APPLICATION_FOR_TESTS();

using testing::ScriptedSessionCheck;
using Answer = ScriptedSessionCheck::Answer;

TEST(AppGateModelTest, ShowsTheScreenForEachAnswer) {
  struct Case {
    Answer answer;
    const char* screen;
    const char* view;
  };
  for (const Case& c : {Case{Answer::SignedIn, "home_screen", "pages/HomeScreen.qml"},
                        Case{Answer::SignedOut, "login_screen", "pages/LoginScreen.qml"},
                        Case{Answer::Fails, "auth_error_screen", "pages/AuthErrorScreen.qml"}}) {
    ScriptedSessionCheck sessions;
    AppGateModel gate(sessions.check());
    EXPECT_EQ(gate.screenKey(), QStringLiteral("auth_loading_screen"));
    EXPECT_TRUE(
        gate.screenUrl().toString().endsWith(QStringLiteral("pages/AuthLoadingScreen.qml")));
    sessions.answer(c.answer);
    EXPECT_EQ(gate.screenKey(), QString::fromLatin1(c.screen));
    EXPECT_TRUE(gate.screenUrl().toString().endsWith(QString::fromLatin1(c.view))) << c.view;
    EXPECT_EQ(sessions.calls(), 1);
  }
}

TEST(AppGateModelTest, RetryShowsLoadingUntilTheNewCheckAnswers) {
  ScriptedSessionCheck sessions;
  AppGateModel gate(sessions.check());
  sessions.answer(Answer::Fails);
  ASSERT_EQ(gate.screenKey(), QStringLiteral("auth_error_screen"));

  QSignalSpy changes(&gate, &AppGateModel::screenChanged);
  gate.retry();
  EXPECT_EQ(gate.screenKey(), QStringLiteral("auth_loading_screen"));
  EXPECT_EQ(sessions.calls(), 2);
  sessions.answer(Answer::Fails);  // no limit on retries
  EXPECT_EQ(gate.screenKey(), QStringLiteral("auth_error_screen"));
  gate.retry();
  sessions.answer(Answer::SignedIn);
  EXPECT_EQ(gate.screenKey(), QStringLiteral("home_screen"));
  EXPECT_EQ(changes.size(), 4);
}

TEST(AppGateModelTest, SignInOnTheLoginScreenShowsHomeWithoutASecondCheck) {
  ScriptedSessionCheck sessions;
  AppGateModel gate(sessions.check());
  sessions.answer(Answer::SignedOut);
  gate.onAuthenticated();
  EXPECT_EQ(gate.screenKey(), QStringLiteral("home_screen"));
  EXPECT_EQ(sessions.calls(), 1);
}

TEST(AppGateModelTest, OnlyTheLatestCheckDecides) {
  ScriptedSessionCheck sessions;
  AppGateModel gate(sessions.check());
  sessions.answer(Answer::Fails);
  gate.retry();
  gate.retry();  // a second press before the first retry answered
  ASSERT_EQ(sessions.calls(), 3);
  sessions.answer(Answer::SignedOut);
  EXPECT_EQ(gate.screenKey(), QStringLiteral("login_screen"));
  sessions.answer(Answer::SignedIn, 1);  // the first retry's late answer
  EXPECT_EQ(gate.screenKey(), QStringLiteral("login_screen"));
}

TEST(AppGateModelTest, AnswerAfterTheGateIsGoneIsDropped) {
  ScriptedSessionCheck sessions;
  ui::testing::EndedObjectWatch<AppGateModel> gate(sessions.check());
  gate.end();
  sessions.answer(Answer::SignedIn);
  EXPECT_FALSE(gate.touchedAfterEnd()) << "the late answer was written into the closed gate";
  EXPECT_EQ(sessions.calls(), 1);
}

}  // namespace
}  // namespace tesmir::app
